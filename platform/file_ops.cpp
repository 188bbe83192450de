#include "platform/file_ops.h"
#include "platform/file_ops_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/drives.h"
#include "platform/drives_internal.h"
#include "platform/listing_internal.h"
#include "platform/name_case.h"

namespace platform {

namespace {

thread_local int t_lastError = 0;

std::mutex g_hookMutex;
std::function<int(std::string_view, std::string_view)> g_faultHook;

bool Fail(int error)
{
    t_lastError = error;
    errno = error;
    return false;
}

// True when the test hook makes this call fail (t_lastError is then set).
bool Injected(std::string_view op, std::string_view path)
{
    std::function<int(std::string_view, std::string_view)> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_faultHook;
    }
    if (!hook)
        return false;
    int error = hook(op, path);
    if (error == 0)
        return false;
    Fail(error);
    return true;
}

// Holds the parent directory of a program path open.
struct Parent {
    int fd = -1;
    std::string leaf;
    ~Parent()
    {
        if (fd >= 0)
            close(fd);
    }
    bool Open(std::string_view programPath, NameMatch match)
    {
        fd = OpenProgramParent(programPath, leaf, match);
        return fd >= 0;
    }
};

uint32_t AttributesOf(const struct stat& st, std::string_view leaf)
{
    uint32_t a = 0;
    if (S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
        a |= FILE_ATTRIBUTE_READONLY;
    if (!leaf.empty() && leaf.front() == '.')
        a |= FILE_ATTRIBUTE_HIDDEN;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// What the caller saw of a file in its listing; a change of the bits must reach that file only.
struct ListedFile {
    uint64_t device, inode;
};

// Changes the write bits of the entry itself: opened without following a link, checked, changed
// through the descriptor, so an entry swapped in between is not what gets changed. Never a file
// mounted over the entry. With `listed`: only that file, and only while no other name shares it.
bool SetReadOnlyAt(int dirFd, const std::string& leaf, bool readOnly, const ListedFile* listed)
{
    int fd = openat(dirFd, leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Fail(errno);
    struct statx st{};
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_INO | STATX_NLINK,
              &st) != 0) {
        int e = errno;
        close(fd);
        return Fail(e);
    }
    int refusal = 0;
    if (S_ISLNK(st.stx_mode)) {
        close(fd);
        return readOnly ? Fail(EOPNOTSUPP) : true;  // a link has no write bits of its own
    }
    if (!OnSameMount(dirFd, fd))
        refusal = EXDEV;
    else if (listed && (((static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor) != listed->device ||
                        st.stx_ino != listed->inode))
        refusal = ESTALE;  // not the file that was listed
    else if (listed && st.stx_nlink > 1)
        refusal = EMLINK;  // its other names, perhaps outside, keep the mode
    if (refusal) {
        close(fd);
        return Fail(refusal);
    }
    mode_t mode = st.stx_mode & 07777;
    mode_t wanted = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (wanted == mode) {
        close(fd);
        return true;
    }
    std::string magic = "/proc/self/fd/" + std::to_string(fd);
    int rc = chmod(magic.c_str(), wanted);
    if (rc != 0 && errno == ENOENT) {
        // No /proc: chmod by name, after checking it is still the same entry.
        struct stat again{};
        if (fstatat(dirFd, leaf.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == st.stx_ino &&
            again.st_dev == makedev(st.stx_dev_major, st.stx_dev_minor) && !S_ISLNK(again.st_mode) &&
            (!listed || again.st_nlink <= 1))
            rc = fchmodat(dirFd, leaf.c_str(), wanted, 0);
    }
    int e = errno;
    close(fd);
    return rc == 0 ? true : Fail(e);
}

bool NativeLeaf(std::string_view programName, std::string& leaf)
{
    leaf = ProgramNameToNative(programName);
    if (!ValidNativeLeaf(leaf))
        return Fail(EINVAL);
    return true;
}

}  // namespace

int GetLastError() { return t_lastError; }
void SetLastError(int error) { t_lastError = error; }

bool IsNotEmptyError(int error)
{
    return error == ENOTEMPTY || error == EEXIST;  // POSIX allows either
}

void SetFileOpFaultHookForTest(std::function<int(std::string_view op, std::string_view programPath)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_faultHook = std::move(hook);
}

uint32_t GetFileAttributesA(std::string_view programPath)
{
    if (Injected("GetFileAttributes", programPath))
        return INVALID_FILE_ATTRIBUTES;
    char letter;
    std::vector<std::string> components;
    if (!SplitProgramPath(programPath, letter, components))
        return Fail(ENOENT), INVALID_FILE_ATTRIBUTES;
    struct stat st{};
    if (components.empty()) {
        int fd = OpenProgramDirectory(programPath);
        if (fd < 0)
            return Fail(errno), INVALID_FILE_ATTRIBUTES;
        int rc = fstat(fd, &st);
        int e = errno;
        close(fd);
        if (rc != 0)
            return Fail(e), INVALID_FILE_ATTRIBUTES;
        return AttributesOf(st, {});
    }
    Parent parent;
    if (!parent.Open(programPath, NameMatch::IgnoringCase))
        return Fail(errno), INVALID_FILE_ATTRIBUTES;
    if (fstatat(parent.fd, parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0)
        return Fail(errno), INVALID_FILE_ATTRIBUTES;
    return AttributesOf(st, parent.leaf);
}

bool SetFileAttributesA(std::string_view programPath, uint32_t attributes)
{
    if (Injected("SetFileAttributes", programPath))
        return false;
    Parent parent;
    if (!parent.Open(programPath, NameMatch::IgnoringCase))
        return Fail(errno);
    return SetReadOnlyAt(parent.fd, parent.leaf, (attributes & FILE_ATTRIBUTE_READONLY) != 0, nullptr);
}

namespace {

// One call on an entry named by its program path, relative to its parent opened beneath the
// drive: call(parentFd, leaf) answers 0, or -1 with errno. busyParent: the error to report when
// the parent cannot be opened for being busy.
template <class Call>
bool CallAtParent(const char* op, std::string_view programPath, Call call, int busyParent = EBUSY,
                  NameMatch match = NameMatch::IgnoringCase)
{
    if (Injected(op, programPath))
        return false;
    Parent parent;
    if (!parent.Open(programPath, match))
        return Fail(errno == EBUSY ? busyParent : errno);
    if (call(parent.fd, parent.leaf.c_str()) != 0)
        return Fail(errno);
    return true;
}

}  // namespace

bool DeleteFileA(std::string_view programPath)
{
    return CallAtParent("DeleteFile", programPath, [](int fd, const char* leaf) { return unlinkat(fd, leaf, 0); });
}

bool RemoveDirectoryA(std::string_view programPath, NameMatch match)
{
    return CallAtParent(
        "RemoveDirectory", programPath, [](int fd, const char* leaf) { return unlinkat(fd, leaf, AT_REMOVEDIR); },
        EBUSY, match);
}

bool CreateDirectoryA(std::string_view programPath)
{
    if (CallAtParent("CreateDirectory", programPath,
                     [](int fd, const char* leaf) { return mkdirat(fd, leaf, 0777); }, EEXIST))
        return true;
    // Entries that differ from the name only in case hold it already, as one entry would.
    if (t_lastError == kAmbiguousName)
        Fail(EEXIST);
    return false;
}

namespace {

// What every call relative to an open listing checks first: the test hook, the entry's native
// name (into leaf), the listing being open. False, the error set, when the call must not go on.
bool PrepareEntryAt(const char* op, const DirectoryListing& dir, std::string_view programName, std::string& leaf)
{
    if (Injected(op, programName))
        return false;
    if (!NativeLeaf(programName, leaf))
        return false;
    if (!dir.IsOpen())
        return Fail(EBADF);
    return true;
}

// unlinkat relative to an open listing, for a file (flags 0) or a directory (AT_REMOVEDIR).
bool UnlinkEntryAt(const char* op, const DirectoryListing& dir, std::string_view programName, int flags)
{
    std::string leaf;
    if (!PrepareEntryAt(op, dir, programName, leaf))
        return false;
    if (unlinkat(dir.Fd(), leaf.c_str(), flags) != 0)
        return Fail(errno);
    return true;
}

}  // namespace

bool DeleteFileAt(const DirectoryListing& dir, std::string_view programName)
{
    return UnlinkEntryAt("DeleteFileAt", dir, programName, 0);
}

bool RemoveDirectoryAt(const DirectoryListing& dir, std::string_view programName)
{
    return UnlinkEntryAt("RemoveDirectoryAt", dir, programName, AT_REMOVEDIR);
}

bool ClearReadOnlyAt(const DirectoryListing& dir, std::string_view programName, uint64_t device, uint64_t inode)
{
    std::string leaf;
    if (!PrepareEntryAt("ClearReadOnlyAt", dir, programName, leaf))
        return false;
    ListedFile listed{device, inode};
    return SetReadOnlyAt(dir.Fd(), leaf, false, &listed);
}

}  // namespace platform
