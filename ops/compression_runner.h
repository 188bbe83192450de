#pragma once
// Running the archiver library for a compress menu entry, on a thread of its own per run, for
// the window that starts the runs.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ops/archiver_library.h"
#include "ops/compression_owner.h"
#include "platform/sync.h"

class CCompressItem;
class CDirNode;

class CCompressionRunner {
public:
    explicit CCompressionRunner(CCompressionOwner& owner) : m_owner(owner) {}
    CCompressionRunner(const CCompressionRunner&) = delete;
    CCompressionRunner& operator=(const CCompressionRunner&) = delete;

    // Runs RunCompression on copies of item and of node's path, on a thread of its own;
    // nothing without either. UI thread.
    void StartCompression(const CCompressItem* item, const CDirNode* node);
    // Works on copies: the item may be edited and the node's tree item deleted (by a rescan
    // or a deletion) while the archiver runs. Answers the library's status (1 when it could
    // not be called or no command could be built).
    int RunCompression(const CCompressItem& item, const std::string& selectedPath);

    // Counts run as running and starts it on a thread of its own; the count goes down as the
    // thread's last act, however run ends. UI thread only.
    void StartRun(std::function<void()> run);
    // Serves the UI thread until the thread of every run has ended, for the closing window:
    // a run no longer counted may still be ending its thread. UI thread only.
    void WaitForRunThreads();

    CArchiverLibrary& Archiver() { return m_archiver; }

private:
    CCompressionOwner& m_owner;
    CArchiverLibrary m_archiver;
    // The threads of the runs started, less those already seen ended.
    std::vector<std::unique_ptr<platform::ThreadHandle>> m_runThreads;
};
