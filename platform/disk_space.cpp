#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include "platform/drives.h"

namespace platform {

bool GetDiskFreeSpaceA(std::string_view rootPath, DiskSpace& out)
{
    auto native = ToNativePath(rootPath);
    if (!native)
        return false;
    struct statvfs st{};
    if (statvfs(native->c_str(), &st) != 0)
        return false;
    uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    if (unit == 0)
        return false;
    out.sectorsPerCluster = 1;
    out.bytesPerSector = unit;
    out.freeClusters = st.f_bavail;
    out.totalClusters = st.f_blocks;
    return true;
}

}  // namespace platform
