/*
 * Asks the scanners in the slot array to stop, then polls that array on a timer until each slot is
 * null. The modal loop keeps running between ticks, so the UI thread can still serve tree requests
 * from scanners that are finishing.
 */
#include "mainwnd/thread_wait_dialog.h"

#include "sizes/search_thread.h"

namespace {
constexpr int IDD_THREAD_WAIT = 131;
}

CThreadWaitDialog::CThreadWaitDialog(ScannerSlot* slots, int count, CMainDialog* parent)
    : CDialog(IDD_THREAD_WAIT, parent), m_slots(slots), m_count(count), m_owner(parent)
{
}

BOOL CThreadWaitDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (int i = 0; i < m_count; ++i) {
        // Under the slot lock: a scanner that is emptying its slot is never asked.
        m_owner->m_slotLock.Lock();
        CSearchThread* scanner = m_slots[i].load();
        // The marker StartDriveScan stores is no real object and must not be called, though
        // OnTimer counts it as running.
        if (scanner && scanner != CMainDialog::StartingMarker())
            scanner->RequestStop();
        m_owner->m_slotLock.Unlock();
    }
    SetTimer(kThreadWaitTimer, 100);
    return TRUE;
}

void CThreadWaitDialog::OnPaint()
{
    // Never seen.
    ShowWindow(SW_HIDE);
}

void CThreadWaitDialog::OnTimer(UINT_PTR id)
{
    if (id != kThreadWaitTimer)
        return;
    int running = 0;
    for (int i = 0; i < m_count; ++i)
        if (m_slots[i].load())
            ++running;
    if (running == 0) {
        KillTimer(kThreadWaitTimer);
        EndDialog(IDOK);
    }
}
