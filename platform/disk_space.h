#pragma once
// GetDiskFreeSpaceA over statvfs, counted the way df counts.
#include <cstdint>
#include <string_view>

namespace platform {

struct DiskSpace {
    uint64_t sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
};

// bytesPerSector = f_frsize (f_bsize if 0), sectorsPerCluster = 1, free = f_bavail,
// total = f_blocks. False when the drive does not exist or the query fails.
bool GetDiskFreeSpaceA(std::string_view rootPath, DiskSpace& out);

}  // namespace platform
