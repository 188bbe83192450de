/*
 * Formats a deletion's running count and hands it, with the current path, to the progress window,
 * which also puts up the failure boxes.
 */
#include "ops/deletion_progress.h"
#include "platform/codepage.h"

CDeletionProgress::CDeletionProgress(CWnd* window) : m_window(window) {}

std::string CDeletionProgress::StatusFor(uint64_t removed)
{
    // Digits grouped by three, so a count in the hundred thousands reads at a glance.
    std::string digits = std::to_string(removed);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: "12345" gets it at i = 2,
        // giving "12,345"; i > 0 keeps "123" from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return platform::FromUtf8("削除しています: ") + grouped + platform::FromUtf8(" 個");
}

void CDeletionProgress::Update(uint64_t removed, const std::string& path)
{
    m_window.Step([&] { return CProgressWindow::Text{StatusFor(removed), path}; });
}

int CDeletionProgress::MessageBox(const std::string& text, unsigned type)
{
    return m_window.MessageBox(text, type);
}
