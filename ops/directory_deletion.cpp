// The 削除 button and the recursive deletion it shares with the compression runner's move.
#include "mainwnd/main_dialog.h"

#include <string>
#include <vector>

#include "framework/message_box.h"
#include "framework/ui_thread.h"
#include "ops/deletion_progress.h"
#include "ops/directory_deletion.h"
#include "ops/tree_deleter.h"
#include "platform/codepage.h"
#include "sizes/dir_node.h"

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

void CMainDialog::OnDeleteButton()
{
    auto* node = reinterpret_cast<CDirNode*>(m_selection.itemNew.lParam);
    if (!node)
        return;
    std::string path = node->GetPath();
    if (AfxMessageBox(platform::FromUtf8("次のディレクトリを削除します\r\n") + path,
                      MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    bool aborted = DeleteDirectoryTree(path);
    if (!aborted)
        RemoveSelectedItem();
}

bool CMainDialog::DeleteDirectoryTree(const std::string& dirPath)
{
    return RunTreeDeletion(this, dirPath).aborted;
}

TreeDeletionResult RunTreeDeletion(CWnd* window, const std::string& dirPath, CTreeDeleter::FilePolicy* policy)
{
    // On the UI thread a long run keeps the window painting and shows how far it has got
    // in a small modal window, with the main window closed to every other command until the
    // run ends. A compression thread's run shows none: its boxes are the worker's.
    TreeDeletionResult result;
    std::vector<std::string> movedAway;
    if (IsUiThread()) {
        CDeletionProgress progress(window);
        CTreeDeleter deleter(
            [&](const std::string& text) {
                return AnswerOf(progress.MessageBox(text, MB_ABORTRETRYIGNORE));
            },
            [&](uint64_t removed) { progress.Update(removed, deleter.CurrentPath()); }, policy);
        result.aborted = deleter.Run(dirPath);
        result.kept = deleter.Kept();
        movedAway = deleter.MovedAway();
    } else {
        CTreeDeleter deleter(AskAbortRetryIgnore, {}, policy);
        result.aborted = deleter.Run(dirPath);
        result.kept = deleter.Kept();
        movedAway = deleter.MovedAway();
    }
    // Said once, however many moved: they were left alone where they went.
    if (!movedAway.empty())
        AfxMessageBox(CTreeDeleter::MovedAwayMessage(movedAway), MB_OK | MB_ICONEXCLAMATION);
    return result;
}
