/*
 * Keeps one record of disk figures per drive letter and serves it to readers without a lock.
 * Building a letter again swaps the new record in with one exchange and retires the old one, so
 * pointers handed out earlier stay valid. FreeDriveTable deletes current and retired records
 * alike, so no reader may hold one by then.
 */
#include "sizes/drive_info.h"
#include "sizes/drive_info_internal.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/disk_space.h"
#include "platform/drives.h"

namespace {
std::atomic<DiskSpaceQuery> g_diskSpaceQuery{nullptr};
}  // namespace

void SetDiskSpaceQueryForTest(DiskSpaceQuery query)
{
    g_diskSpaceQuery.store(query);
}

CDriveInfo::CDriveInfo(const std::string& rootPath) : m_rootPath(rootPath)
{
    Refresh();
}

void CDriveInfo::Refresh()
{
    platform::DiskSpace space{};
    const DiskSpaceQuery query = g_diskSpaceQuery.load();
    // Only the root is queried: "C:\dir\" is cut to "C:\".
    const std::string_view root = std::string_view(m_rootPath).substr(0, 3);
    if (!(query ? query(root, space) : platform::GetDiskFreeSpaceA(root, space))) {
        m_freeBytes.store(0, std::memory_order_relaxed);
        m_totalBytes.store(0, std::memory_order_relaxed);
        m_clusterBytes.store(0, std::memory_order_relaxed);
        return;
    }
    // For example, 8 sectors of 512 bytes make 4096-byte clusters, so 1000 free ones give
    // 4,096,000 bytes.
    const uint64_t cluster = space.sectorsPerCluster * space.bytesPerSector;
    m_clusterBytes.store(cluster, std::memory_order_relaxed);
    m_freeBytes.store(space.freeClusters * cluster, std::memory_order_relaxed);
    m_totalBytes.store(space.totalClusters * cluster, std::memory_order_relaxed);
}

namespace {

std::atomic<CDriveInfo*> g_driveTable[platform::kDriveLetters];

// A record replaced by a later BuildDriveTable may still be in a reader's hands (a scanner
// of that letter, a label being built); it lives on until FreeDriveTable.
std::mutex g_retiredLock;
std::vector<std::unique_ptr<CDriveInfo>> g_retired;

}  // namespace

void BuildDriveTable(uint32_t driveMask)
{
    for (int i = 0; i < platform::kDriveLetters; ++i) {
        if (!(driveMask & (1u << i)))
            continue;
        std::string root = "X:\\";
        root[0] = static_cast<char>('A' + i);
        // The constructor has run its query before the exchange, so a reader never finds a record
        // still waiting for its first figures.
        CDriveInfo* old = g_driveTable[i].exchange(new CDriveInfo(root));
        if (old) {
            std::lock_guard<std::mutex> guard(g_retiredLock);
            g_retired.emplace_back(old);
        }
    }
}

void FreeDriveTable()
{
    // Each slot is null before its record is deleted, so later lookups get null and a second call
    // does nothing.
    for (auto& slot : g_driveTable)
        delete slot.exchange(nullptr);
    std::lock_guard<std::mutex> guard(g_retiredLock);
    g_retired.clear();
}

CDriveInfo* GetDriveRecord(char letter)
{
    // Keeps the index in range: 'C' reads slot 2, 'c' gives null.
    if (letter < 'A' || letter > 'Z')
        return nullptr;
    return g_driveTable[letter - 'A'].load(std::memory_order_acquire);
}
