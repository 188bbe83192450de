// The polling backend, for when the kernel's watches ran out: the times of the root and its
// subdirectories and, for a whole filesystem, its free space, compared with the last look.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include "platform/change_watch_internal.h"

namespace platform {

PollSnapshot TakeSnapshot(const std::string& root, bool wholeFilesystem)
{
    PollSnapshot s;
    struct statvfs vfs {};
    if (wholeFilesystem && statvfs(root.c_str(), &vfs) == 0) {
        s.freeBlocks = vfs.f_bfree;
        s.availBlocks = vfs.f_bavail;
        s.freeFiles = vfs.f_ffree;
    }
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return s;
    auto addTime = [&s](const struct stat& st) {
        s.dirTimes.emplace_back(st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    };
    struct stat st {};
    if (fstat(fd, &st) == 0)
        addTime(st);
    if (DIR* dir = fdopendir(fd)) {
        while (dirent* e = readdir(dir)) {
            if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)
                continue;
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                addTime(st);
        }
        closedir(dir);
    } else {
        close(fd);
    }
    std::sort(s.dirTimes.begin(), s.dirTimes.end());
    return s;
}

void ChangeWatch::Impl::SwitchToPolling()
{
    // The kernel's watches ran out: give back every one of ours and poll instead.
    mode.store(Mode::Polling);
    ReplaceDescriptors(-1, {}, 0);
    pendingDirs.clear();
    snapshot = TakeSnapshot(rootNative, rootIsFilesystem);
    Wake();  // the worker was polling the closed descriptor; let it end
}

}  // namespace platform
