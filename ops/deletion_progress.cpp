#include "ops/deletion_progress.h"

#include "framework/ui_thread.h"
#include "framework/wnd.h"

CDeletionProgress::CDeletionProgress(CWnd* window) : m_window(window) {}

CDeletionProgress::~CDeletionProgress()
{
    if (!m_shown)
        return;
    m_window->SetWindowText(m_caption);
    if (!m_wasDisabled)
        m_window->EnableWindow(TRUE);
}

std::string CDeletionProgress::CaptionFor(const std::string& caption, uint64_t removed)
{
    return caption + " - 削除中 " + std::to_string(removed);
}

void CDeletionProgress::Update(uint64_t removed)
{
    if (!m_window)
        return;
    if (!m_shown) {
        // Only a run that lasts gets here: a short one never changes the window.
        m_shown = true;
        m_caption = m_window->GetWindowText();
        // Disabled, the window takes no click or key, so no other command starts.
        m_wasDisabled = m_window->EnableWindow(FALSE) != FALSE;
    }
    m_window->SetWindowText(CaptionFor(m_caption, removed));
    ProcessUiEvents(0);
}
