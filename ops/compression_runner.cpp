// Running the archiver library for a compress menu entry, on a thread of its own per run.
#include "mainwnd/main_dialog.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/message_box.h"
#include "framework/ui_thread.h"
#include "ops/archive_members.h"
#include "ops/archived_file_policy.h"
#include "ops/compress_item.h"
#include "ops/compression_command.h"
#include "ops/compression_owner.h"
#include "ops/directory_deletion.h"
#include "ops/source_snapshot.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/library.h"
#include "platform/listing.h"
#include "platform/sync.h"
#include "sizes/dir_node.h"

namespace {

constexpr unsigned kOutputSize = 2000;

// m_archiverModule and m_archiverEntry are shared by overlapping runs; this lock is theirs.
platform::CriticalSection g_archiverLock;

// The two download lines point at this program's own archiver library.
const char* const kLibraryMissing =
    "圧縮に必要なUNLHA32.DLLを追加してください\r\n"
    "Tarnwell に付属の libunlha32.so を入れ直すか\r\n"
    "Tarnwell のソース (archiver/ を cmake でビルドしたもの)\r\n"
    "からダウンロードしてWindowsディレクトリに入れてください";
const char* const kLibraryTooOld = "ご使用のUnLHA32.DLLはバージョンが古いようです";
const char* const kCannotCheckMembers = "ご使用のUnLHA32.DLLは書庫の中身を確かめられないため\r\nディレクトリ";

// The count of running compressions goes down however the run ends.
class RunningCompression {
public:
    explicit RunningCompression(CCompressionOwner& owner) : m_owner(owner) {}
    ~RunningCompression()
    {
        m_owner.m_lock.Lock();
        --m_owner.m_runningCompressions;
        m_owner.m_lock.Unlock();
    }

private:
    CCompressionOwner& m_owner;
};

bool IsFile(const std::string& programPath)
{
    uint32_t attributes = platform::GetFileAttributesA(programPath);
    return attributes != platform::INVALID_FILE_ATTRIBUTES &&
           !(attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

// The archiver adds ".lzh" to a name without extension; a name with one it keeps.
std::string WrittenArchive(const std::string& archivePath)
{
    if (IsFile(archivePath + ".lzh"))
        return archivePath + ".lzh";
    if (IsFile(archivePath))
        return archivePath;
    return {};
}

// True when dirPath opens for a listing the way the deletion opens it.
bool CanBeListed(const std::string& dirPath)
{
    platform::DirectoryListing listing;
    return listing.Open(dirPath);
}

// True when the native form of path lies inside the native form of dirPath, both with their
// names as found on the disk.
bool IsInside(const std::string& path, const std::string& dirPath)
{
    auto native = platform::ResolveNativePath(path, true);
    auto dir = platform::ResolveNativePath(dirPath, true);
    if (!native || !dir)
        return false;
    std::string prefix = *dir;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return native->compare(0, prefix.size(), prefix) == 0;
}

// Selects item; the selection notification stores it, and if none arrives (a tree not
// shown), it is stored here, so that RemoveSelectedItem acts on this item.
void SelectAndStore(CMainDialog& window, HTREEITEM item)
{
    window.m_tree.SelectItem(item);
    if (window.m_selection.itemNew.hItem == item)
        return;
    TVITEMA stored;
    stored.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM |
                  TVIF_STATE | TVIF_CHILDREN;
    stored.hItem = item;
    if (window.m_tree.GetItem(&stored))
        window.m_selection.itemNew = stored;
}

// After a move: the item of the directory that was archived, found by its path, whatever the
// selection is now.
void RemoveDirectoryItem(CMainDialog& window, const std::string& dirPath)
{
    CTreeCtrl& tree = window.m_tree;
    const std::string wanted = CollapseSeparators(dirPath);
    CallOnUiThread([&] {
        // Walk down the tree along the path: every level's node path is a prefix of it.
        HTREEITEM found = nullptr;
        HTREEITEM item = tree.GetRootItem();
        while (item && !found) {
            auto* node = reinterpret_cast<CDirNode*>(tree.GetItemData(item));
            std::string path = node ? node->GetPath() : std::string();
            if (path == wanted) {
                found = item;
            } else if (!path.empty() && wanted.compare(0, path.size(), path) == 0) {
                item = tree.GetChildItem(item);
                continue;
            }
            if (!found)
                item = tree.GetNextSiblingItem(item);
        }
        if (!found)
            return;  // gone, or rescanned away: nothing to remove
        // Removal goes through the selection, which keeps nodes a scanner still uses; the
        // user's own selection comes back afterwards if it still exists.
        HTREEITEM before = window.m_selection.itemNew.hItem;
        SelectAndStore(window, found);
        window.RemoveSelectedItem();
        if (before && before != found && tree.GetItemData(before) != 0)
            SelectAndStore(window, before);
    });
}

// The source of a move goes once its archive is there, after one question, as far as the
// archive holds it: only files whose present bytes it holds, never what changed or came later.
void MoveAfterCompression(CMainDialog& window, platform::ModuleHandle module, const CompressionCommand& command,
                          CSourceSnapshot& snapshot)
{
    const std::string movedDir = command.source + "\\";
    // Only a complete archive lets the source go; one inside the source would go with it.
    std::string archive = WrittenArchive(command.archivePath);
    if (archive.empty()) {
        AfxMessageBox(platform::FromUtf8("書庫 ") + command.archivePath + platform::FromUtf8(" が見つかりません\r\nディレクトリ") +
                          movedDir + platform::FromUtf8("は削除しません"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (IsInside(archive, movedDir)) {
        AfxMessageBox(platform::FromUtf8("書庫 ") + archive + platform::FromUtf8(" がディレクトリ") + movedDir +
                          platform::FromUtf8("の中にあるため\r\nディレクトリは削除しません"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The deletion opens what it removes as the scanner does, never through a link or into
    // another mount; a source reached that way would be kept without a word.
    if (!CanBeListed(movedDir)) {
        AfxMessageBox(platform::FromUtf8("ディレクトリ") + movedDir + platform::FromUtf8("を開けないため\r\nディレクトリは削除しません"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Without a word from the library on what the archive holds, nothing can go.
    CArchiveMembers members;
    if (!members.Bind(module)) {
        AfxMessageBox(platform::FromUtf8(kCannotCheckMembers) + movedDir + platform::FromUtf8("は削除しません"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!members.Open(archive)) {
        AfxMessageBox(platform::FromUtf8("書庫 ") + archive + platform::FromUtf8(" を読めないため\r\nディレクトリ") + movedDir +
                          platform::FromUtf8("は削除しません"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (AfxMessageBox(platform::FromUtf8("ディレクトリ") + movedDir + platform::FromUtf8("を\r\n削除します"),
                      MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    CArchivedFilePolicy policy(snapshot, members, command.memberPrefix);
    TreeDeletionResult deletion = RunTreeDeletion(&window, movedDir, &policy);
    if (deletion.aborted)
        return;
    // What stayed is said once; its directory keeps its item, which the change watch brings
    // up to date as after any change.
    if (deletion.kept > 0) {
        AfxMessageBox(CArchivedFilePolicy::KeptMessage(movedDir, deletion.kept), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    RemoveDirectoryItem(window, movedDir);
}

}  // namespace

void CCompressionOwner::StartRun(std::function<void()> run)
{
    // The threads of runs that have ended are let go here, so the list stays short.
    std::erase_if(m_runThreads, [](const std::unique_ptr<platform::ThreadHandle>& thread) {
        if (!thread->IsFinished())
            return false;
        thread->Join();
        return true;
    });

    m_lock.Lock();
    ++m_runningCompressions;
    m_lock.Unlock();
    std::unique_ptr<platform::ThreadHandle> thread;
    try {
        thread = platform::CreateThread([this, run = std::move(run)]() mutable {
            RunningCompression running(*this);
            // What the run holds goes before the count says it has ended.
            std::function<void()> body = std::move(run);
            try {
                body();
            } catch (const std::exception&) {
                // Nothing may leave the thread; the count still goes down.
            }
        });
    } catch (const std::exception&) {
        // The thread could not start: this run never began.
        m_lock.Lock();
        --m_runningCompressions;
        m_lock.Unlock();
        return;
    }
    m_runThreads.push_back(std::move(thread));
}

void CCompressionOwner::WaitForRunThreads()
{
    for (auto& thread : m_runThreads) {
        // A run still counted may be waiting for the UI thread (a box, a tree change).
        while (!thread->IsFinished())
            ProcessUiEvents(10);
        thread->Join();
    }
    m_runThreads.clear();
}

void CMainDialog::StartCompression(CCompressItem* item, CDirNode* node)
{
    if (!item || !node)
        return;
    // Copies: the editor may change or free the item, and a rescan or a deletion free the
    // node, while the archiver runs.
    CCompressItem itemCopy = *item;
    std::string selectedPath = node->GetPath();
    StartRun([this, itemCopy, selectedPath] { RunCompression(itemCopy, selectedPath); });
}

int CMainDialog::RunCompression(const CCompressItem& item, const std::string& selectedPath)
{
    // The library, loaded once it can be found, and its entry, looked up every run.
    platform::ModuleHandle module = nullptr;
    UnlhaEntry entry = nullptr;
    g_archiverLock.Lock();
    if (!m_archiverModule)
        m_archiverModule = platform::LoadLibraryA("UNLHA32.DLL");
    module = m_archiverModule;
    if (module) {
        m_archiverEntry = reinterpret_cast<UnlhaEntry>(platform::GetProcAddress(module, "Unlha"));
        entry = m_archiverEntry;
    }
    g_archiverLock.Unlock();
    if (!module) {
        AfxMessageBox(platform::FromUtf8(kLibraryMissing), MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    if (!entry) {
        AfxMessageBox(platform::FromUtf8(kLibraryTooOld), MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }

    // Source, destination, archive path and the command line.
    CompressionCommand command = BuildCompressionCommand(
        item.GetSource(), item.GetDestination(), item.includeDirName != 0, selectedPath);
    if (!command.refusal.empty()) {
        AfxMessageBox(command.refusal, MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }

    // A move lets go only of what the archive holds as the archiver read it: what the source
    // was is taken before the archiver starts.
    CSourceSnapshot snapshot;
    if (item.moveAfterCompress)
        snapshot.Take(command.source + "\\");

    // The call; the library's windows are owned by the main window.
    void* owner = nullptr;
    CallOnUiThread([&] { owner = Widget(); });
    char output[kOutputSize] = {};
    int result = entry(owner, command.commandLine.c_str(), output, kOutputSize);

    // A failure is the library's to report.
    if (result != 0)
        return result;

    // A move: the source goes once its archive is there, after one question.
    if (item.moveAfterCompress)
        MoveAfterCompression(*this, module, command, snapshot);
    return result;
}
