/*
 * Opens directories by program path or relative to another open listing, and turns their raw
 * getdents64 records into program-style entries. Path opens split the path and walk down from the
 * drive root's descriptor; relative opens start at a descriptor already held, and those for deep
 * walks also compare the directory's identity with the expected one. The opening methods close the
 * listing first and report through Opened, which reads errno to classify a failure, so errno must
 * be set right before it. Next takes records from a buffer that Fill loads, and the buffers are
 * recycled through one spare per thread.
 */
#include "platform/listing.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/drives_internal.h"
#include "platform/listing_internal.h"
#include "platform/name_case.h"

namespace platform {

namespace {

constexpr std::size_t kBufferSize = 32 * 1024;

// A listing needs its buffer only while it reads: each thread keeps one spare, so a scan
// that lists directory after directory does not allocate one per directory.
// A listing that lives past its thread's end (a static one) just allocates and frees.
thread_local bool t_spareGone = false;
// The destructor raises t_spareGone, a plain bool that can still be read after this object is
// destroyed; TakeBuffer and GiveBackBuffer test it first so that they do not touch a dead spare.
struct SpareBuffer {
    char* buffer = nullptr;
    ~SpareBuffer()
    {
        delete[] buffer;
        buffer = nullptr;
        t_spareGone = true;
    }
};
thread_local SpareBuffer t_spare;

char* TakeBuffer()
{
    if (t_spareGone || !t_spare.buffer)
        return new char[kBufferSize];
    // The spare is handed over, not shared: a second listing open on the same thread finds none
    // and allocates its own.
    char* b = t_spare.buffer;
    t_spare.buffer = nullptr;
    return b;
}

// Keeps at most one buffer per thread. When several listings were reading at once, the first to
// finish fills the slot and the others free theirs.
void GiveBackBuffer(char* b)
{
    if (!t_spareGone && !t_spare.buffer)
        t_spare.buffer = b;
    else
        delete[] b;
}

}  // namespace

namespace {

// The directory of the first count components below the drive root.
int OpenComponents(char letter, const std::vector<std::string>& components, std::size_t count, NameMatch match)
{
    std::string root = NativeRoot(letter);
    if (root.empty()) {
        errno = ENOENT;
        return -1;
    }
    int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // With no components the root's own descriptor is the result, or -1 with the errno of open.
    if (rootFd < 0 || count == 0)
        return rootFd;
    std::string relative;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            relative.push_back('/');
        relative.append(components[i]);
    }
    int fd = match == NameMatch::Exact ? OpenBeneath(rootFd, relative, O_RDONLY | O_DIRECTORY)
                                       : OpenBeneathMatchingCase(rootFd, relative, O_RDONLY | O_DIRECTORY);
    // close may change errno, and the callers read the reason of a failed walk from it.
    int saved = errno;
    close(rootFd);
    errno = saved;
    return fd;
}

}  // namespace

int OpenProgramDirectory(std::string_view programPath, NameMatch match)
{
    char letter;
    std::vector<std::string> components;
    if (!SplitProgramPath(programPath, letter, components)) {
        errno = ENOENT;
        return -1;
    }
    return OpenComponents(letter, components, components.size(), match);
}

int OpenProgramParent(std::string_view programPath, std::string& nativeLeaf, NameMatch match)
{
    char letter;
    std::vector<std::string> components;
    if (!SplitProgramPath(programPath, letter, components)) {
        errno = ENOENT;
        return -1;
    }
    if (components.empty()) {
        errno = EBUSY;  // a drive root has no parent within its drive
        return -1;
    }
    // The leaf is handed out before the parent is opened, so the caller's string is changed even
    // when the call then fails.
    nativeLeaf = components.back();
    const int fd = OpenComponents(letter, components, components.size() - 1, match);
    if (fd < 0 || match == NameMatch::Exact)
        return fd;
    // A leaf that is missing in every case stays as written: it may be one to create.
    if (MatchNameCase(fd, nativeLeaf) == kAmbiguousName) {
        close(fd);
        errno = kAmbiguousName;
        return -1;
    }
    return fd;
}

DirectoryListing::~DirectoryListing()
{
    Close();
}

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept { *this = std::move(other); }

// The descriptor and the buffer change owner, so the source is left without either and its
// destructor frees nothing twice. The read position moves along, and the target goes on at the
// entry where the source stopped.
DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_buffer = other.m_buffer;
        m_bufferFill = other.m_bufferFill;
        m_bufferPos = other.m_bufferPos;
        m_end = other.m_end;
        m_name = std::move(other.m_name);
        m_failure = other.m_failure;
        other.m_fd = -1;
        other.m_buffer = nullptr;
        other.m_bufferFill = other.m_bufferPos = 0;
    }
    return *this;
}

bool DirectoryListing::Open(std::string_view programDirPath, NameMatch match)
{
    Close();
    // Tolerate the "*.*" or "*" pattern of a FindFirstFileA call: it means every entry.
    for (std::string_view pattern : {std::string_view("\\*.*"), std::string_view("\\*")}) {
        // The pattern must be more than the whole path, and FindLastChar must place the last
        // backslash exactly where the pattern starts; equal bytes alone are not enough.
        if (programDirPath.size() > pattern.size() &&
            programDirPath.substr(programDirPath.size() - pattern.size()) == pattern &&
            FindLastChar(programDirPath, '\\') == programDirPath.size() - pattern.size()) {
            // One character less than the pattern is removed, to keep the backslash: "C:\WORK\*.*"
            // becomes "C:\WORK\".
            programDirPath.remove_suffix(pattern.size() - 1);
            break;
        }
    }
    return Opened(OpenProgramDirectory(programDirPath, match));
}

// The parent must be another object: this listing is closed first, so passing itself ends in
// EBADF.
bool DirectoryListing::OpenChild(const DirectoryListing& parent, std::string_view programName)
{
    Close();
    if (!parent.IsOpen()) {
        errno = EBADF;
        return Opened(-1);
    }
    std::string native = ProgramNameToNative(programName);
    if (!ValidNativeLeaf(native)) {
        errno = EINVAL;
        return Opened(-1);
    }
    return Opened(OpenBeneath(parent.m_fd, native, O_RDONLY | O_DIRECTORY));
}

bool DirectoryListing::OpenBelow(const DirectoryListing& ancestor, std::string_view programRelativePath,
                                 const DirIdentity& expected)
{
    Close();
    // Identity gives all zeros on failure. Refusing an all-zero expectation here keeps such a
    // failure from passing as a match below.
    if (!ancestor.IsOpen() || expected == DirIdentity{}) {
        errno = ancestor.IsOpen() ? ESTALE : EBADF;  // an unknown identity proves nothing
        return Opened(-1);
    }
    // A deep path is longer than the kernel takes at once: opened a piece at a time, each
    // piece below the directory the previous one reached.
    constexpr std::size_t kPieceLength = 3072;
    int current = ancestor.m_fd;
    std::string piece;
    std::size_t pos = 0;
    while (pos < programRelativePath.size()) {
        std::size_t slash = FindChar(programRelativePath, '\\', pos);
        if (slash == std::string_view::npos)
            slash = programRelativePath.size();
        std::string native = ProgramNameToNative(programRelativePath.substr(pos, slash - pos));
        pos = slash + 1;
        // A final backslash makes no extra name: in "SUB\DEEP\" the position after DEEP is 9, the
        // length, and without the backslash it is 9 against a length of 8. Both open "SUB/DEEP" in
        // one piece.
        bool lastName = pos >= programRelativePath.size();
        if (!ValidNativeLeaf(native)) {
            // Intermediate descriptors belong to this call and are closed on each way out; the
            // ancestor's belongs to the caller and must stay open.
            if (current != ancestor.m_fd)
                close(current);
            errno = EINVAL;
            return Opened(-1);
        }
        if (!piece.empty())
            piece.push_back('/');
        piece += native;
        // Names are gathered until a piece reaches the limit. With Linux names of at most 255
        // bytes a piece ends at 3071 + 1 + 255 = 3327 bytes or less, below the kernel's 4096.
        if (piece.size() < kPieceLength && !lastName)
            continue;
        int next = OpenBeneath(current, piece, O_RDONLY | O_DIRECTORY);
        int error = errno;
        if (current != ancestor.m_fd)
            close(current);
        if (next < 0) {
            errno = error;
            return Opened(-1);
        }
        current = next;
        piece.clear();
    }
    if (current == ancestor.m_fd) {
        errno = EINVAL;  // no name given
        return Opened(-1);
    }
    // Stored before the check because Identity reads m_fd; on a mismatch Close takes it back, and
    // errno is set only after that.
    m_fd = current;
    if (!(Identity() == expected)) {
        Close();
        errno = ESTALE;  // moved or replaced since it was listed
        return Opened(-1);
    }
    return true;
}

bool DirectoryListing::OpenParentOf(const DirectoryListing& child, const DirIdentity& expected)
{
    Close();
    if (!child.IsOpen() || expected == DirIdentity{}) {
        errno = child.IsOpen() ? ESTALE : EBADF;
        return Opened(-1);
    }
    // ".." is never a link; whatever it reaches counts only if it is the directory expected,
    // on the mount expected.
    if (!Opened(openat(child.m_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)))
        return false;
    if (!(Identity() == expected)) {
        Close();
        errno = ESTALE;
        return Opened(-1);
    }
    return true;
}

// The mount is part of the identity because a bind mount shows the same device and inode as the
// directory it mirrors. The fields are filled only once both queries succeeded, so a partial
// identity is never returned.
DirIdentity DirectoryListing::Identity() const
{
    DirIdentity id;
    struct statx st{};
    if (m_fd < 0 || statx(m_fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_MNT_ID, &st) != 0)
        return id;
    uint64_t mount = 0;
    if (!MountIdOf(m_fd, mount, &st))
        return id;
    id.device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    id.inode = st.stx_ino;
    id.mount = mount;
    return id;
}

// On failure errno must still hold the reason, so nothing may come between the failing call and
// this one. Running out of descriptors is told apart because it says nothing about the directory.
bool DirectoryListing::Opened(int fd)
{
    if (fd < 0) {
        m_failure = errno == EMFILE || errno == ENFILE ? ListingFailure::OutOfDescriptors : ListingFailure::CannotList;
        return false;
    }
    m_fd = fd;
    m_failure = ListingFailure::None;
    return true;
}

// Also clears the failure reason, so the opening methods call it before Opened, not after. Calling
// it twice does no harm.
void DirectoryListing::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (m_buffer)
        GiveBackBuffer(m_buffer);
    m_buffer = nullptr;
    m_bufferFill = m_bufferPos = 0;
    m_end = false;
    m_failure = ListingFailure::None;
}

bool DirectoryListing::Fill()
{
    if (m_end || m_fd < 0)
        return false;
    if (!m_buffer)
        m_buffer = TakeBuffer();
    for (;;) {
        long n = syscall(SYS_getdents64, m_fd, m_buffer, kBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end and a negative count an error; both end the listing for good, as m_end
        // stops later calls until the listing is closed or opened again. The descriptor stays
        // open, so relative operations still work.
        if (n <= 0) {
            m_end = true;
            GiveBackBuffer(m_buffer);  // the last entry's name is no longer needed
            m_buffer = nullptr;
            m_bufferFill = m_bufferPos = 0;
            return false;
        }
        m_bufferFill = static_cast<std::size_t>(n);
        m_bufferPos = 0;
        return true;
    }
}

bool DirectoryListing::Next(DirEntry& out)
{
    for (;;) {
        if (m_bufferPos >= m_bufferFill && !Fill())
            return false;
        auto* d = reinterpret_cast<LinuxDirent64*>(m_buffer + m_bufferPos);
        // Moved on before the entry is examined, so that skipping a vanished one goes to the next
        // record. Records differ in length, hence d_reclen.
        m_bufferPos += d->d_reclen;
        std::string_view native(d->d_name, std::strlen(d->d_name));
        bool dotEntry = native == "." || native == "..";
        out.size = 0;
        out.device = 0;
        out.inode = d->d_ino;
        out.linkCount = 0;
        // A known directory is spared the statx call. A filesystem that reports no type lands in
        // the branch below, where the mode decides.
        bool directory = d->d_type == DT_DIR;
        uint32_t attributes = 0;
        if (!directory && !dotEntry) {
            struct statx st{};
            if (statx(m_fd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                      STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_NLINK, &st) != 0) {
                // Other errors keep the entry, with size, device and link count 0 and the inode
                // from the directory record.
                if (errno == ENOENT)
                    continue;  // gone since the directory was read
            } else if (S_ISDIR(st.stx_mode)) {
                directory = true;
            } else if (IsMountedOver(m_fd, d->d_name, st)) {
                // A file of another mount over this one's: counts nothing, never changed.
            } else {
                out.size = st.stx_size;
                out.device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
                out.inode = st.stx_ino;
                out.linkCount = st.stx_nlink;
                // Only the owner's write bit counts: mode 0444 is read-only, 0644 is not.
                if (!(st.stx_mode & S_IWUSR))
                    attributes |= FILE_ATTRIBUTE_READONLY;
            }
        }
        if (directory || dotEntry)
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
        if (!dotEntry && native.front() == '.')
            attributes |= FILE_ATTRIBUTE_HIDDEN;
        // NORMAL stands only alone: a writable "notes" gets 0x80, a writable ".notes" 0x2, and a
        // read-only ".notes" 0x3.
        out.attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
        // The name points into the read buffer, or into m_name when it had to be escaped. Both are
        // reused by later calls, so a caller that keeps a name must copy it.
        if (NativeNameNeedsEscape(native)) {
            m_name.clear();
            AppendNativeNameToProgram(m_name, native);
            out.name = m_name;
        } else {
            out.name = native;
        }
        return true;
    }
}

}  // namespace platform
