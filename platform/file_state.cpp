/*
 * Reads the state of directory entries and link targets, and opens regular files for reading,
 * relative to a listing's descriptor. Each call by name first passes one shared check, which turns
 * the program name into a native leaf and refuses a listing that is not open. States taken by name
 * and from an open file go through the same conversion, so the two can be compared with SameAs.
 * Opening a file inspects the entry through a path-only descriptor, then opens for reading the
 * object it inspected. Failures return false with the reason in errno.
 */
#include "platform/file_state.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/native_names.h"
#include "platform/listing_internal.h"

namespace platform {

namespace {

// Both state readers request this mask and StateOf demands every bit of it back, so a new field in
// FileState needs its bit here too.
constexpr unsigned kStateMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_NLINK | STATX_MTIME | STATX_CTIME;

FileKind KindOf(uint16_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISLNK(mode))
        return FileKind::Link;
    return FileKind::Other;
}

int64_t Nanoseconds(const struct statx_timestamp& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The kernel reports in stx_mask which fields it really filled. Unless all requested ones are
// there, out stays untouched.
bool StateOf(const struct statx& st, FileState& out)
{
    if ((st.stx_mask & kStateMask) != kStateMask) {
        errno = ENODATA;  // a filesystem that cannot tell the times cannot prove "unchanged"
        return false;
    }
    out.kind = KindOf(st.stx_mode);
    // Major number in the high half, minor in the low: device 8:1 becomes 0x800000001. Listings
    // build the number the same way, so the two compare directly.
    out.device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    out.inode = st.stx_ino;
    out.size = st.stx_size;
    out.mtimeNs = Nanoseconds(st.stx_mtime);
    out.ctimeNs = Nanoseconds(st.stx_ctime);
    out.linkCount = st.stx_nlink;
    return true;
}

// The name is checked before the listing, so a bad name on a closed listing gives EINVAL, not
// EBADF.
bool Leaf(const DirectoryListing& dir, std::string_view programName, std::string& leaf)
{
    leaf = ProgramNameToNative(programName);
    if (!ValidNativeLeaf(leaf)) {
        errno = EINVAL;
        return false;
    }
    if (!dir.IsOpen()) {
        errno = EBADF;
        return false;
    }
    return true;
}

}  // namespace

bool GetFileStateAt(const DirectoryListing& dir, std::string_view programName, FileState& out)
{
    std::string leaf;
    if (!Leaf(dir, programName, leaf))
        return false;
    struct statx st{};
    if (statx(dir.Fd(), leaf.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStateMask, &st) != 0)
        return false;
    return StateOf(st, out);
}

bool ReadLinkAt(const DirectoryListing& dir, std::string_view programName, std::string& target)
{
    std::string leaf;
    if (!Leaf(dir, programName, leaf))
        return false;
    // Grown until the whole target fits; a target that fills the buffer may have been cut.
    for (std::size_t size = 256;; size *= 2) {
        target.resize(size);
        const ssize_t n = readlinkat(dir.Fd(), leaf.c_str(), target.data(), size);
        if (n < 0)
            return false;
        // Only a result shorter than the buffer is known to be whole: a 256-byte target fills the
        // first buffer, is read again with 512 and is then cut to 256.
        if (static_cast<std::size_t>(n) < size) {
            target.resize(static_cast<std::size_t>(n));
            return true;
        }
        // The buffer of 1 MiB is the last one tried, which keeps the doubling finite.
        if (size >= (1u << 20)) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
}

ReadOnlyFile::~ReadOnlyFile()
{
    Close();
}

void ReadOnlyFile::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool ReadOnlyFile::OpenAt(const DirectoryListing& dir, std::string_view programName)
{
    // Closing first means that a failed call leaves the object closed, not still holding the file
    // of an earlier call.
    Close();
    std::string leaf;
    if (!Leaf(dir, programName, leaf))
        return false;
    // Looked at first through a descriptor that opens nothing: a link stays a link, and a FIFO
    // or a device is never opened for real.
    int pathFd = openat(dir.Fd(), leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0)
        return false;
    struct statx seen{};
    int error = 0;
    if (statx(pathFd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &seen) != 0)
        error = errno;
    else if (!S_ISREG(seen.stx_mode))
        error = S_ISLNK(seen.stx_mode) ? ELOOP : EINVAL;
    else if (!OnSameMount(dir.Fd(), pathFd))
        error = EXDEV;
    if (error) {
        close(pathFd);
        errno = error;
        return false;
    }
    // Opened again as the very file looked at; without /proc, by name, and only if the name
    // still leads to it.
    std::string magic = "/proc/self/fd/" + std::to_string(pathFd);
    // O_NOFOLLOW must not be added here, because the /proc entry is itself a link. pathFd has to
    // stay open until this call is done, since the path names it by number.
    int fd = open(magic.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = openat(dir.Fd(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct statx opened{};
        if (fd >= 0 && (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &opened) != 0 ||
                        opened.stx_ino != seen.stx_ino || opened.stx_dev_major != seen.stx_dev_major ||
                        opened.stx_dev_minor != seen.stx_dev_minor || !S_ISREG(opened.stx_mode))) {
            close(fd);
            fd = -1;
            errno = ESTALE;
        }
    }
    // The close below may overwrite errno, so the reason of a failed open is kept across it.
    error = errno;
    close(pathFd);
    if (fd < 0) {
        errno = error;
        return false;
    }
    m_fd = fd;
    return true;
}

bool ReadOnlyFile::State(FileState& out) const
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    struct statx st{};
    if (statx(m_fd, "", AT_EMPTY_PATH, kStateMask, &st) != 0)
        return false;
    return StateOf(st, out);
}

}  // namespace platform
