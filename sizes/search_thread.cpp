#include "sizes/search_thread.h"
#include "sizes/search_thread_internal.h"

#include "framework/tree_ctrl.h"
#include "platform/change_watch.h"
#include "platform/listing.h"
#include "platform/virtual_memory.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/labels.h"
#include "sizes/name_order.h"
#include "sizes/node_arena.h"
#include "sizes/read_ahead.h"
#include "sizes/sort_order.h"
#include "sizes/view_settings.h"

namespace {
std::atomic<ScanDirectoryHook> g_directoryHook{nullptr};

// From this many subdirectories on, their places by name are worked out before the first is
// inserted; below it, the tree's search among so few siblings costs less.
constexpr std::size_t kPlannedSubdirectories = 32;
}  // namespace

void SetScanDirectoryHookForTest(ScanDirectoryHook hook)
{
    g_directoryHook.store(hook);
}

CSearchThread::CSearchThread(CScannerOwner* owner, std::atomic<CSearchThread*>* slot,
                             CTreeCtrl* tree, const std::string& startPath, HTREEITEM startItem)
    : m_slot(slot), m_tree(tree), m_owner(owner), m_startPath(startPath), m_startItem(startItem)
{
    // A rescan builds and drops lists of a whole drive's size: they must not stay behind.
    platform::KeepLargeBlocksWithTheSystem();
    m_slot->store(this);
}

CSearchThread::~CSearchThread()
{
    RequestStop();
    m_doneEvent.Wait(platform::INFINITE);
    std::vector<CDirNode*> deferred;
    // Under the slot lock: a stop request or a removal never reaches a scanner being destroyed.
    m_owner->m_slotLock.Lock();
    m_slot->store(nullptr);
    deferred.swap(m_deferred);
    m_owner->m_slotLock.Unlock();
    for (CDirNode* node : deferred)
        CDirNode::Free(node);
}

BOOL CSearchThread::InitInstance()
{
    ScanDirectory(m_startPath, m_startItem);
    m_doneEvent.Set();
    return FALSE;
}

int CSearchThread::ExitInstance()
{
    return CWinThread::ExitInstance();
}

void CSearchThread::DeferRelease(std::vector<CDirNode*>&& nodes)
{
    m_deferred.insert(m_deferred.end(), nodes.begin(), nodes.end());
}

void CSearchThread::SortChildren(HTREEITEM item)
{
    TVSORTCB sort;
    sort.hParent = item;
    sort.lpfnCompare = GetSortOrder();
    sort.lParam = 0;
    m_tree->SortChildrenCB(&sort);
}

uint64_t CSearchThread::ScanDirectory(const std::string& path, HTREEITEM item)
{
    // The start directory's files are rounded with its own node's cluster size; those below
    // with the drive's at their listing.
    const CDirNode* node = reinterpret_cast<CDirNode*>(m_tree->GetItemData(item));
    const uint64_t startMask = node ? node->GetSize().GetClusterMask() : 0;
    const char letter = path.empty() ? 0 : path[0];
    CReadAhead readAhead(CReadAhead::DefaultHelpers(letter), letter, startMask);
    m_readAhead = &readAhead;
    const CDriveInfo* drive = letter ? GetDriveRecord(letter) : nullptr;
    const uint64_t cluster = drive ? drive->GetClusterBytes() : 0;
    m_arena = CNodeArena::Make(cluster ? cluster - 1 : 0);
    const uint64_t total = ScanDirectory(item, readAhead.MakeRoot(path), 0);
    m_arena->Done();
    m_arena = nullptr;
    m_readAhead = nullptr;
    return total;
}

// job: the directory's listing, read by the walker or ahead of it by a helper; each
// subdirectory is opened relative to its parent's listing, never by its full path.
uint64_t CSearchThread::ScanDirectory(HTREEITEM item, CDirListingJob& job, std::size_t index)
{
    if (ScanDirectoryHook hook = g_directoryHook.load(std::memory_order_relaxed)) {
        std::string path;
        job.AppendPath(path);
        hook(*this, path);
    }

    // The item's node holds the running total.
    CDirNode* node = reinterpret_cast<CDirNode*>(m_tree->GetItemData(item));
    if (!node)
        return 0;  // the item is gone

    // A stop request: this directory is left untouched.
    if (m_stopRequested.load(std::memory_order_relaxed)) {
        m_readAhead->Stop();  // nothing more will be taken
        return 0;
    }

    // Read by a helper or here; the reader tells the change watch before it lists.
    m_readAhead->Acquire(job, index);

    // "." and ".." are left out by the reader, which has also added up the files with one
    // link, each rounded with the cluster size the drive had when it was read; the files
    // with several links are rounded with that one too. A file with several links counts
    // once, where the walk meets it first. The node's total grows as the walk goes, for a
    // view sorted by size meanwhile.
    const uint64_t clusterMask = job.ClusterMask();
    node->AddAllocatedBytes(job.SingleLinkBytes());
    const auto& linked = job.LinkedFiles();
    std::size_t nextLinked = 0;
    auto countLinkedFiles = [&](std::size_t subdirectoriesBefore) {
        for (; nextLinked < linked.size(); ++nextLinked) {
            const CDirListingJob::LinkedFile& file = linked[nextLinked];
            if (file.subdirectoriesBefore > subdirectoriesBefore)
                break;
            if (m_hardLinks.Insert(file.device, file.inode))
                node->AddAllocatedBytes(RoundedToClusters(file.size, clusterMask));
        }
    };
    bool hasSubdirectory = false;
    HTREEITEM previous = TVI_LAST;
    const CDirListingJob::Jobs& children = job.Children();
    // In name order each one goes to its row among those inserted so far.
    std::unique_ptr<CNameOrder> byName;
    if (children.size() >= kPlannedSubdirectories && GetSortOrder() == &CompareByName)
        byName = std::make_unique<CNameOrder>(children.size(),
                                              [&](std::size_t i) { return children[i]->Name(); });
    for (std::size_t subdirectory = 0; subdirectory < children.size(); ++subdirectory) {
        countLinkedFiles(subdirectory);
        CDirListingJob& childJob = *children[subdirectory];
        CDirNode* child = CDirNode::MakeChild(*m_arena, *node, childJob.Name());

        m_treeLock.Lock();
        SortChildren(item);
        TVINSERTSTRUCTA insert;
        insert.hParent = item;
        insert.hInsertAfter = previous;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
        insert.item.pfnText = &NodeNameText;
        insert.item.iImage = insert.item.iSelectedImage = m_owner->PendingImage();
        insert.item.cChildren = 1;
        insert.item.lParam = reinterpret_cast<LPARAM>(child);
        // Still sorted by name (the order may change meanwhile): its row is known. Else
        // after the previous one, and sorted into its place at once.
        HTREEITEM childItem;
        if (byName && GetSortOrder() == &CompareByName) {
            childItem = m_tree->InsertItemAtRow(&insert, static_cast<UINT>(byName->RowAmongInserted(subdirectory)));
        } else {
            childItem = m_tree->InsertItem(&insert);
            if (childItem)
                SortChildren(item);
        }
        m_treeLock.Unlock();
        if (!childItem) {
            CDirNode::Free(child);  // the directory's item was removed meanwhile; nobody owns it
            m_readAhead->Settle(childJob, subdirectory);
            job.FreeChild(subdirectory);
            if (byName)
                byName->Passed(subdirectory);
            continue;
        }
        previous = childItem;
        if (byName)
            byName->MarkInserted(subdirectory);

        const uint64_t childTotal = ScanDirectory(childItem, childJob, subdirectory);
        // Its subtree has been taken; after a stop the helpers may still be reading below it,
        // and everything waits for the end of the scan.
        // Done with, the job goes at once: a directory of many subdirectories would keep
        // them all to its end.
        if (!m_stopRequested.load(std::memory_order_relaxed)) {
            m_readAhead->Settle(childJob, subdirectory);
            job.FreeChild(subdirectory);
        }
        if (byName)
            byName->Passed(subdirectory);
        node->AddAllocatedBytes(childTotal);
        hasSubdirectory = true;
    }
    countLinkedFiles(children.size());

    // The listing has ended: label, gauge for its share of the drive, children flag.
    const CDriveInfo* drive = node->GetDrive();
    const double capacity = drive ? static_cast<double>(drive->GetTotalBytes()) : 0.0;
    const uint64_t total = node->GetAllocatedBytes();
    const double percent = static_cast<double>(total) / capacity * 100.0;
    TVITEMA update;
    update.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    update.hItem = item;
    SetLabelText(update, *node);
    update.iImage = update.iSelectedImage = m_owner->GaugeImage(percent);
    update.cChildren = hasSubdirectory ? 1 : 0;
    m_tree->SetItem(&update);

    // Its children in the current order.
    m_treeLock.Lock();
    SortChildren(item);
    m_treeLock.Unlock();

    // The listing closes when the caller releases the job.
    return total;
}
