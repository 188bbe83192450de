#include "ops/directory_deletion.h"

#include <string>
#include <vector>

#include "framework/message_box.h"
#include "framework/ui_thread.h"
#include "ops/deletion_progress.h"
#include "ops/tree_deleter.h"
#include "platform/codepage.h"

namespace {

CTreeDeleter::Answer AnswerOf(int button)
{
    switch (button) {
    case IDABORT:
        return CTreeDeleter::Answer::Abort;
    case IDRETRY:
        return CTreeDeleter::Answer::Retry;
    default:
        return CTreeDeleter::Answer::Ignore;
    }
}

CTreeDeleter::Answer AskAbortRetryIgnore(const std::string& text)
{
    return AnswerOf(AfxMessageBox(text, MB_ABORTRETRYIGNORE));
}

}  // namespace

bool CDirectoryDeletion::ConfirmAndDelete(const std::string& dirPath)
{
    if (AfxMessageBox(platform::FromUtf8("次のディレクトリを削除します\r\n") + dirPath,
                      MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return false;
    return !DeleteDirectoryTree(dirPath);
}

bool CDirectoryDeletion::DeleteDirectoryTree(const std::string& dirPath)
{
    return Run(dirPath, nullptr, platform::NameMatch::Exact).aborted;
}

TreeDeletionResult CDirectoryDeletion::Run(const std::string& dirPath, CTreeDeleter::FilePolicy* policy,
                                           platform::NameMatch match)
{
    // On the UI thread a long run keeps the window painting and shows how far it has got
    // in a small modal window, with the main window closed to every other command until the
    // run ends. A compression thread's run shows none: its boxes are the worker's.
    TreeDeletionResult result;
    std::vector<std::string> movedAway;
    if (IsUiThread()) {
        CDeletionProgress progress(m_window);
        CTreeDeleter deleter(
            [&](const std::string& text) {
                return AnswerOf(progress.MessageBox(text, MB_ABORTRETRYIGNORE));
            },
            [&](uint64_t removed) { progress.Update(removed, deleter.CurrentPath()); }, policy);
        result.aborted = deleter.Run(dirPath, match);
        result.kept = deleter.Kept();
        movedAway = deleter.MovedAway();
    } else {
        CTreeDeleter deleter(AskAbortRetryIgnore, {}, policy);
        result.aborted = deleter.Run(dirPath, match);
        result.kept = deleter.Kept();
        movedAway = deleter.MovedAway();
    }
    // Said once, however many moved: they were left alone where they went.
    if (!movedAway.empty())
        AfxMessageBox(CTreeDeleter::MovedAwayMessage(movedAway), MB_OK | MB_ICONEXCLAMATION);
    return result;
}
