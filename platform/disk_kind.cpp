#include "platform/disk_kind.h"

#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/drives.h"

namespace platform {

namespace {

std::mutex g_rootLock;
std::string g_sysfsRoot = "/sys";

std::string SysfsRoot()
{
    std::lock_guard<std::mutex> guard(g_rootLock);
    return g_sysfsRoot;
}

bool Exists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// The first character of a small sysfs attribute, 0 when it cannot be read.
char ReadFlag(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char c = 0;
    if (read(fd, &c, 1) != 1)
        c = 0;
    close(fd);
    return c;
}

// device: a block device's sysfs folder (a disk, a partition or a stacked volume).
bool RotationalBelow(const std::string& device, int depth)
{
    if (depth > 8)
        return false;  // stacked deeper than any real set-up: give up
    // A partition has no queue of its own: its disk is the folder above it.
    if (Exists(device + "/partition"))
        return RotationalBelow(device + "/..", depth + 1);
    // A stacked volume (device mapper, RAID) spins if any of its members does; its own flag
    // is often 0 whatever lies beneath.
    if (DIR* slaves = opendir((device + "/slaves").c_str())) {
        bool any = false, rotational = false;
        while (const dirent* d = readdir(slaves)) {
            const std::string name = d->d_name;
            if (name == "." || name == "..")
                continue;
            any = true;
            if (RotationalBelow(device + "/slaves/" + name, depth + 1)) {
                rotational = true;
                break;
            }
        }
        closedir(slaves);
        if (any)
            return rotational;
    }
    return ReadFlag(device + "/queue/rotational") == '1';
}

}  // namespace

bool IsRotationalDevice(unsigned major, unsigned minor)
{
    if (major == 0)
        return false;  // an anonymous device: no disk behind it
    const std::string device =
        SysfsRoot() + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    return RotationalBelow(device, 0);
}

bool IsRotational(char driveLetter)
{
    const std::string root = NativeRoot(driveLetter);
    struct stat st{};
    if (root.empty() || stat(root.c_str(), &st) != 0)
        return false;
    return IsRotationalDevice(::major(st.st_dev), ::minor(st.st_dev));
}

void SetSysfsRootForTest(const std::string& root)
{
    std::lock_guard<std::mutex> guard(g_rootLock);
    g_sysfsRoot = root.empty() ? "/sys" : root;
}

}  // namespace platform
