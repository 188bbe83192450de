/*
 * Deletes abandoned temporary files from one folder in two passes: it collects the names the
 * caller claims, then opens each entry and unlinks it only if type, age, content and lock all
 * allow it. A failure skips the entry or the folder without a report.
 */
#include "platform/stale_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <vector>

namespace platform {

void RemoveStaleTemporaries(const std::string& dir, const TemporaryName& isOurs, time_t staleSeconds,
                            const TemporaryContent& holdsOurs)
{
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* d = fdopendir(dirFd);
    if (!d) {
        close(dirFd);
        return;
    }
    // Names first: removing while reading the folder could skip or repeat entries.
    std::vector<std::string> candidates;
    while (dirent* e = readdir(d))
        if (isOurs(e->d_name))
            candidates.emplace_back(e->d_name);
    const time_t now = time(nullptr);
    for (const std::string& name : candidates) {
        // O_NONBLOCK keeps the open from hanging on a FIFO of that name, and O_NOFOLLOW makes it
        // fail on a symbolic link.
        const int fd = openat(dirfd(d), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st{};
        // With staleSeconds 3600 a file modified exactly 3600 seconds ago still stays. The lock
        // comes last and is not waited for.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + staleSeconds < now && (!holdsOurs || holdsOurs(fd, st)) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(d), name.c_str(), 0);
        close(fd);
    }
    closedir(d);
}

}  // namespace platform
