// Opening a path below a directory descriptor: never through a symbolic link, never above the
// directory, and unless asked otherwise never into another mount (a bind mount of the same
// filesystem included).
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/listing_internal.h"
#include "platform/text.h"

namespace platform {

namespace {

// Set once openat2 answers ENOSYS (kernels before 5.6, sandboxes that refuse unknown calls);
// read and written by every thread that opens.
std::atomic<bool> g_noOpenat2{false};

// openat2 gives EAGAIN when a rename anywhere raced with its lookup; past this many tries the
// walk, which cannot be disturbed that way, answers instead.
constexpr int kMaxOpenat2Tries = 16;

// One component, looked at before it is entered: as an O_PATH descriptor (which neither follows
// a link nor triggers an automount), entered only when it lies on the expected mount.
int OpenStep(int dirFd, const char* name, int flags, uint64_t mount)
{
    int pathFd = openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0)
        return -1;
    struct statx st{};
    int error = 0;
    uint64_t id = 0;
    if (statx(pathFd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
              STATX_TYPE | STATX_INO | STATX_MNT_ID, &st) != 0)
        error = errno;
    else if (S_ISLNK(st.stx_mode))
        error = ELOOP;  // what openat2 says for a link it may not follow
    else if ((st.stx_attributes_mask & STATX_ATTR_AUTOMOUNT) && (st.stx_attributes & STATX_ATTR_AUTOMOUNT))
        error = EXDEV;
    else if (!MountIdOf(pathFd, id, &st) || id != mount)
        error = EXDEV;
    else if ((flags & O_DIRECTORY) && !S_ISDIR(st.stx_mode))
        error = ENOTDIR;
    if (error) {
        close(pathFd);
        errno = error;
        return -1;
    }
    int fd;
    if (S_ISDIR(st.stx_mode)) {
        // "." from the looked-at directory crosses no mount and follows nothing.
        fd = openat(pathFd, ".", flags | O_NOFOLLOW | O_CLOEXEC);
    } else {
        fd = openat(dirFd, name, flags | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened{};
        if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_ino != st.stx_ino || !MountIdOf(fd, id) ||
                        id != mount)) {
            close(fd);
            fd = -1;
            errno = EXDEV;  // swapped meanwhile
        }
    }
    error = errno;
    close(pathFd);
    errno = error;
    return fd;
}

// One component of a walk that may pass into other mounts: a single name opened without
// following it is never a way out, whatever is mounted on it.
int OpenStepAcrossMounts(int dirFd, const char* name, int flags)
{
    int fd = openat(dirFd, name, flags | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (fd >= 0 && (flags & O_PATH) && (fstat(fd, &st) != 0 || S_ISLNK(st.st_mode))) {
        close(fd);  // O_PATH opens the link itself
        errno = ELOOP;
        return -1;
    }
    return fd;
}

// Walks one component at a time where openat2 cannot serve.
int OpenBeneathWalk(int dirFd, const std::string& relative, int flags, bool acrossMounts)
{
    uint64_t mount = 0;
    if (!acrossMounts && !MountIdOf(dirFd, mount)) {
        errno = EXDEV;  // nothing proves where the path would lead
        return -1;
    }
    int current = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (current < 0)
        return -1;
    std::size_t pos = 0;
    bool opened = false;
    while (pos < relative.size()) {
        std::string part(NextPart(relative, pos, '/'));
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            close(current);
            errno = EXDEV;
            return -1;
        }
        bool last = pos >= relative.size();
        const int stepFlags = last ? flags : (O_RDONLY | O_DIRECTORY);
        int next = acrossMounts ? OpenStepAcrossMounts(current, part.c_str(), stepFlags)
                                : OpenStep(current, part.c_str(), stepFlags, mount);
        int saved = errno;
        close(current);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        current = next;
        opened = true;
    }
    if (!opened) {
        // Only "." parts: a description of its own, not a duplicate sharing dirFd's offset.
        close(current);
        return openat(dirFd, ".", flags | O_NOFOLLOW | O_CLOEXEC);
    }
    return current;
}

int Open(int dirFd, const std::string& relative, int flags, bool acrossMounts)
{
    if (relative.empty() || relative[0] == '/') {
        errno = EINVAL;
        return -1;
    }
    if (!g_noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        if (!acrossMounts)
            how.resolve |= RESOLVE_NO_XDEV;
        for (int tries = 0;;) {
            long fd = syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
            if (fd >= 0)
                return static_cast<int>(fd);
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN && ++tries < kMaxOpenat2Tries)
                continue;
            if (errno == EAGAIN)
                break;  // this once, the walk
            if (errno != ENOSYS)
                return -1;
            g_noOpenat2.store(true, std::memory_order_relaxed);
            break;
        }
    }
    return OpenBeneathWalk(dirFd, relative, flags, acrossMounts);
}

}  // namespace

int OpenBeneath(int dirFd, const std::string& relative, int flags)
{
    return Open(dirFd, relative, flags, false);
}

int OpenBeneathAcrossMounts(int dirFd, const std::string& relative, int flags)
{
    return Open(dirFd, relative, flags, true);
}

bool ValidNativeLeaf(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void ResetOpenBeneathForTest()
{
    g_noOpenat2.store(false);
}

bool OpenBeneathUsesWalk()
{
    return g_noOpenat2.load();
}

}  // namespace platform
