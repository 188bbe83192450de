#include "platform/disk_kind.h"
#include "platform/disk_kind_internal.h"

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

// The last component of a symbolic link's target, "" when it is none.
std::string LinkTargetName(const std::string& path)
{
    char target[512];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return "";
    const std::string t(target, static_cast<std::size_t>(n));
    const std::size_t slash = t.find_last_of('/');
    return slash == std::string::npos ? t : t.substr(slash + 1);
}

// A disk that a hypervisor emulates: it claims to spin (virtio and the emulated SCSI disks
// do), but behind it lies a host's file or volume that serves parallel reads well.
bool IsVirtualDisk(const std::string& disk)
{
    const std::string driver = LinkTargetName(disk + "/device/driver");
    if (driver == "virtio_blk" || driver == "vbd" || driver == "xen_blkfront")
        return true;
    const int fd = open((disk + "/device/vendor").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char vendor[16] = {};
    const ssize_t n = read(fd, vendor, sizeof vendor - 1);
    close(fd);
    if (n <= 0)
        return false;
    const std::string v(vendor, static_cast<std::size_t>(n));
    for (const char* known : {"QEMU", "VMware", "Msft", "VBOX", "Google", "Amazon", "Xen"})
        if (v.rfind(known, 0) == 0)
            return true;
    return false;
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
    return ReadFlag(device + "/queue/rotational") == '1' && !IsVirtualDisk(device);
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
