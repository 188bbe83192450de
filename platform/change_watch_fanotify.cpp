// The fanotify backend, as root on a drive that is a whole filesystem: one filesystem mark.
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/change_watch_internal.h"

namespace platform {

bool IsFilesystemRoot(const std::string& root)
{
    struct statx sx {};
    if (statx(AT_FDCWD, root.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0)
        return false;
    // The mask tells whether this attribute is reported at all; where it is not, the answer is
    // false, as for a failed statx.
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Sets fanotifyFd and mode only once the mark is in place, so a failure leaves both as they were.
bool ChangeWatch::Impl::StartFanotify()
{
    // The kernel accepts create, delete and move events only on a group that reports file handles,
    // hence FAN_REPORT_DFID_NAME.
    int fd = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_UNLIMITED_QUEUE | FAN_NONBLOCK |
                               FAN_CLOEXEC,
                           O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Without FAN_ONDIR, making or removing a subdirectory would raise no event.
    uint64_t mask = FAN_ONDIR;
    if (inotifyMask & (IN_CREATE | IN_DELETE))
        mask |= FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO | FAN_DELETE_SELF | FAN_MOVE_SELF;
    if (inotifyMask & IN_MODIFY)
        mask |= FAN_MODIFY | FAN_CLOSE_WRITE;
    if (fanotify_mark(fd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, mask, AT_FDCWD, rootNative.c_str()) != 0) {
        close(fd);
        return false;
    }
    fanotifyFd = fd;
    mode.store(Mode::Fanotify);
    return true;
}

}  // namespace platform
