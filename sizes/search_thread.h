#pragma once
// The scanner of one drive: walks a directory tree depth first on a thread of its own,
// building the tree items below its start item and adding up every directory's total.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/thread.h"
#include "framework/tree_types.h"
#include "platform/sync.h"
#include "sizes/hard_link_set.h"
#include "sizes/scanner_owner.h"

class CTreeCtrl;

class CDirNode;
class CDirListingJob;
class CNodeArena;
class CReadAhead;

class CSearchThread : public CWinThread {
public:
    static constexpr const char* kRuntimeClassName = "CSearchThread";

    // Stores itself into slot; the creator then starts it with CreateThread().
    CSearchThread(CScannerOwner* owner, std::atomic<CSearchThread*>* slot, CTreeCtrl* tree,
                  const std::string& startPath, HTREEITEM startItem);
    // Runs on the scanner's own thread just after the scan: empties the slot as its last act.
    ~CSearchThread() override;

    const char* GetRuntimeClassName() const { return kRuntimeClassName; }
    BOOL InitInstance() override;
    int ExitInstance() override;

    void RequestStop() { m_stopRequested.store(1, std::memory_order_relaxed); }

    // Scans the directory at path (ending in a backslash) whose item is item; answers its
    // total (bytes in whole clusters).
    uint64_t ScanDirectory(const std::string& path, HTREEITEM item);

    // RemoveSelectedItem of a drive whose scan runs: the nodes of the removed items are
    // released when this scanner has ended, since it may still be writing some of them.
    // Call with the owner's m_slotLock held and the tree lock taken (LockTree).
    void DeferRelease(std::vector<CDirNode*>&& nodes);
    // While held, the scanner inserts and sorts no items.
    void LockTree() { m_treeLock.Lock(); }
    void UnlockTree() { m_treeLock.Unlock(); }

    std::atomic<CSearchThread*>* m_slot;
    CTreeCtrl* m_tree;
    CScannerOwner* m_owner;
    std::string m_startPath;
    HTREEITEM m_startItem;
    std::atomic<int32_t> m_stopRequested{0};
    platform::Event m_doneEvent{false, false};

private:
    // index: the job's place in its parent's list.
    uint64_t ScanDirectory(HTREEITEM item, CDirListingJob& job, std::size_t index);
    void SortChildren(HTREEITEM item);

    CHardLinkSet m_hardLinks;
    CReadAhead* m_readAhead = nullptr;  // during the scan
    CNodeArena* m_arena = nullptr;      // during the scan: where the new nodes go
    CCriticalSection m_treeLock;
    std::vector<CDirNode*> m_deferred;  // guarded by the owner's m_slotLock
};
