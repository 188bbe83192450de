#pragma once
// What the file system says about one drive, and the process's table of drives A to Z.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/disk_space.h"

class CDriveInfo {
public:
    explicit CDriveInfo(const std::string& rootPath);
    CDriveInfo(const CDriveInfo&) = delete;
    CDriveInfo& operator=(const CDriveInfo&) = delete;

    // Re-reads the numbers; all three are 0 when the query fails.
    void Refresh();

    uint64_t GetFreeBytes() const { return m_freeBytes.load(std::memory_order_relaxed); }
    uint64_t GetTotalBytes() const { return m_totalBytes.load(std::memory_order_relaxed); }
    uint64_t GetClusterBytes() const { return m_clusterBytes.load(std::memory_order_relaxed); }
    const std::string& GetRootPath() const { return m_rootPath; }

private:
    std::string m_rootPath;
    // Rewritten by Refresh on the UI thread while scanners read them: whole 64-bit words.
    std::atomic<uint64_t> m_freeBytes{0};
    std::atomic<uint64_t> m_totalBytes{0};
    std::atomic<uint64_t> m_clusterBytes{0};
};

// driveMask in the layout of GetLogicalDrives (bit 0 = A). Letters whose bit is set get a
// fresh record; the others keep theirs.
void BuildDriveTable(uint32_t driveMask);
void FreeDriveTable();
// The record of an upper-case letter, or nullptr.
CDriveInfo* GetDriveRecord(char letter);
