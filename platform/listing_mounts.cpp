// Which mount a descriptor lies on. Same device is not same mount: a bind mount of a folder of
// the same filesystem has the device of its surroundings, so only mount ids prove it.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/listing_internal.h"

namespace platform {

namespace {

std::atomic<unsigned> g_sources{0};

bool SourceAllowed(unsigned source)
{
    unsigned allowed = g_sources.load(std::memory_order_relaxed);
    return allowed == 0 || (allowed & source);
}

bool FromStatx(int fd, uint64_t& id, const struct statx* known)
{
    struct statx st{};
    if (!known) {
        if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &st) != 0)
            return false;
        known = &st;
    }
    if (!(known->stx_mask & STATX_MNT_ID))
        return false;  // kernels before 5.8
    id = known->stx_mnt_id;
    return true;
}

bool FromFdinfo(int fd, uint64_t& id)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    int info = open(path, O_RDONLY | O_CLOEXEC);
    if (info < 0)
        return false;
    char text[1024];
    ssize_t n = read(info, text, sizeof text - 1);
    close(info);
    if (n <= 0)
        return false;
    text[n] = '\0';
    // "mnt_id:\t23" on a line of its own (kernels from 3.15).
    for (const char* line = text; line && *line; line = std::strchr(line, '\n')) {
        if (*line == '\n')
            ++line;
        if (std::strncmp(line, "mnt_id:", 7) == 0) {
            char* end = nullptr;
            unsigned long long value = std::strtoull(line + 7, &end, 10);
            if (end == line + 7)
                return false;
            id = value;
            return true;
        }
    }
    return false;
}

bool FromHandle(int fd, uint64_t& id)
{
    // The mount id comes back even when the handle does not fit (EOVERFLOW); not on a
    // filesystem that has no handles at all (EOPNOTSUPP).
    struct {
        file_handle head;
        unsigned char room[128];
    } handle{};
    handle.head.handle_bytes = sizeof handle.room;
    int mountId = -1;
    if (name_to_handle_at(fd, "", &handle.head, &mountId, AT_EMPTY_PATH) != 0 && errno != EOVERFLOW)
        return false;
    if (mountId < 0)
        return false;
    id = static_cast<uint64_t>(mountId);
    return true;
}

}  // namespace

bool MountIdOf(int fd, uint64_t& id, const struct statx* known)
{
    int saved = errno;
    bool found = (SourceAllowed(kMountIdFromStatx) && FromStatx(fd, id, known)) ||
                 (SourceAllowed(kMountIdFromFdinfo) && FromFdinfo(fd, id)) ||
                 (SourceAllowed(kMountIdFromHandle) && FromHandle(fd, id));
    errno = saved;
    return found;
}

bool OnSameMount(int dirFd, int fd)
{
    uint64_t a = 0, b = 0;
    return MountIdOf(dirFd, a) && MountIdOf(fd, b) && a == b;
}

bool IsMountedOver(int dirFd, const char* name, const struct statx& st)
{
    if (SourceAllowed(kMountIdFromStatx) && (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Kernels before 5.8: compare the mounts of the entry and of its directory.
    // Where neither tells, a file of another filesystem still shows by its device.
    int fd = openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;  // gone; the listing reports what it saw
    uint64_t dirMount = 0, entryMount = 0;
    bool other;
    if (MountIdOf(dirFd, dirMount) && MountIdOf(fd, entryMount)) {
        other = dirMount != entryMount;
    } else {
        struct stat dir{};
        other = fstat(dirFd, &dir) == 0 && makedev(st.stx_dev_major, st.stx_dev_minor) != dir.st_dev;
    }
    close(fd);
    return other;
}

void SetMountIdSourcesForTest(unsigned sources)
{
    g_sources.store(sources);
}

}  // namespace platform
