// The 削除 button and the recursive deletion it shares with the compression runner's move.
#include "mainwnd/main_dialog.h"

#include <string>

#include "framework/message_box.h"
#include "framework/ui_thread.h"
#include "ops/deletion_progress.h"
#include "ops/tree_deleter.h"
#include "sizes/dir_node.h"

namespace {

CTreeDeleter::Answer AskAbortRetryIgnore(const std::string& text)
{
    switch (AfxMessageBox(text, MB_ABORTRETRYIGNORE)) {
    case IDABORT:
        return CTreeDeleter::Answer::Abort;
    case IDRETRY:
        return CTreeDeleter::Answer::Retry;
    default:
        return CTreeDeleter::Answer::Ignore;
    }
}

}  // namespace

void CMainDialog::OnDeleteButton()
{
    auto* node = reinterpret_cast<CDirNode*>(m_selection.itemNew.lParam);
    if (!node)
        return;
    std::string path = node->GetPath();
    if (AfxMessageBox("次のディレクトリを削除します\r\n" + path, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    bool aborted = DeleteDirectoryTree(path);
    if (!aborted)
        RemoveSelectedItem();
}

bool CMainDialog::DeleteDirectoryTree(const std::string& dirPath)
{
    // On the UI thread a long run keeps the window painting and shows how far it has got,
    // with the window closed to every other command until the run ends.
    if (IsUiThread()) {
        CDeletionProgress progress(this);
        CTreeDeleter deleter(AskAbortRetryIgnore,
                             [&](uint64_t removed) { progress.Update(removed); });
        return deleter.Run(dirPath);
    }
    CTreeDeleter deleter(AskAbortRetryIgnore);
    return deleter.Run(dirPath);
}
