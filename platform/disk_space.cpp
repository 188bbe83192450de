#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include "platform/drives.h"

namespace platform {

bool GetDiskFreeSpaceA(std::string_view rootPath, DiskSpace& out)
{
    auto native = ResolveNativePath(rootPath, true);
    if (!native)
        return false;
    struct statvfs st{};
    if (statvfs(native->c_str(), &st) != 0)
        return false;
    uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    if (unit == 0)
        return false;
    out.sectorsPerCluster = 1;
    if ((unit & (unit - 1)) == 0) {
        out.bytesPerSector = unit;
        out.freeClusters = st.f_bavail;
        out.totalClusters = st.f_blocks;
    } else {
        // Sizes are rounded to clusters by masking, which needs a power of two: report bytes
        // instead, so the numbers stay exact and files are counted unrounded.
        out.bytesPerSector = 1;
        out.freeClusters = static_cast<uint64_t>(st.f_bavail) * unit;
        out.totalClusters = static_cast<uint64_t>(st.f_blocks) * unit;
    }
    return true;
}

}  // namespace platform
