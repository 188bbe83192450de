#pragma once
// The invisible modal dialog that stops every scanner and waits, polling, until all have ended.
#include "framework/dialog.h"
#include "mainwnd/main_dialog.h"

class CThreadWaitDialog : public CDialog {
public:
    CThreadWaitDialog(ScannerSlot* slots, int count, CMainDialog* parent);

    ScannerSlot* m_slots;
    int m_count;

protected:
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    void OnPaint() override;

private:
    CMainDialog* m_owner;
};

constexpr UINT_PTR kThreadWaitTimer = 13;
