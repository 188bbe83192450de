// Running the archiver library for a compress menu entry, on a thread of its own per run.
#include "ops/compression_runner.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "framework/message_box.h"
#include "framework/ui_thread.h"
#include "framework/wnd.h"
#include "ops/compress_item.h"
#include "ops/compression_command.h"
#include "ops/compression_move.h"
#include "ops/source_snapshot.h"
#include "platform/codepage.h"
#include "sizes/dir_node.h"

namespace {

constexpr unsigned kOutputSize = 2000;

// The two download lines point at this program's own archiver library.
const char* const kLibraryMissing =
    "圧縮に必要なUNLHA32.DLLを追加してください\r\n"
    "Tarnwell に付属の libunlha32.so を入れ直すか\r\n"
    "Tarnwell のソース (archiver/ を cmake でビルドしたもの)\r\n"
    "からダウンロードしてWindowsディレクトリに入れてください";
const char* const kLibraryTooOld = "ご使用のUnLHA32.DLLはバージョンが古いようです";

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

}  // namespace

void CCompressionRunner::StartRun(std::function<void()> run)
{
    // The threads of runs that have ended are let go here, so the list stays short.
    std::erase_if(m_runThreads, [](const std::unique_ptr<platform::ThreadHandle>& thread) {
        if (!thread->IsFinished())
            return false;
        thread->Join();
        return true;
    });

    m_owner.m_lock.Lock();
    ++m_owner.m_runningCompressions;
    m_owner.m_lock.Unlock();
    std::unique_ptr<platform::ThreadHandle> thread;
    try {
        thread = platform::CreateThread([this, run = std::move(run)]() mutable {
            RunningCompression running(m_owner);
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
        m_owner.m_lock.Lock();
        --m_owner.m_runningCompressions;
        m_owner.m_lock.Unlock();
        return;
    }
    m_runThreads.push_back(std::move(thread));
}

void CCompressionRunner::WaitForRunThreads()
{
    for (auto& thread : m_runThreads) {
        // A run still counted may be waiting for the UI thread (a box, a tree change).
        while (!thread->IsFinished())
            ProcessUiEvents(10);
        thread->Join();
    }
    m_runThreads.clear();
}

void CCompressionRunner::StartCompression(const CCompressItem* item, const CDirNode* node)
{
    if (!item || !node)
        return;
    // Copies: the editor may change or free the item, and a rescan or a deletion free the
    // node, while the archiver runs.
    CCompressItem itemCopy = *item;
    std::string selectedPath = node->GetPath();
    StartRun([this, itemCopy, selectedPath] { RunCompression(itemCopy, selectedPath); });
}

int CCompressionRunner::RunCompression(const CCompressItem& item, const std::string& selectedPath)
{
    // The library, loaded once it can be found, and its entry, looked up every run.
    const CArchiverLibrary::Loaded library = m_archiver.Load();
    if (!library.module) {
        AfxMessageBox(platform::FromUtf8(kLibraryMissing), MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    if (!library.entry) {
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

    // The call; the library's windows are owned by the window the run was started from.
    void* ownerWindow = nullptr;
    CallOnUiThread([&] {
        if (CWnd* window = m_owner.CompressionWindow())
            ownerWindow = window->Widget();
    });
    char output[kOutputSize] = {};
    int result = library.entry(ownerWindow, command.commandLine.c_str(), output, kOutputSize);

    // A failure is the library's to report.
    if (result != 0)
        return result;

    // A move: the source goes once its archive is there, after one question.
    if (item.moveAfterCompress)
        MoveAfterCompression(m_owner, library.module, command, snapshot);
    return result;
}
