#include "platform/instance_guard.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

class NamedMutex {
public:
    explicit NamedMutex(int fd) : m_fd(fd) {}
    ~NamedMutex()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int m_fd;
};

namespace {

// The lock file of a guard name: in the runtime folder, else a per-user file in /tmp.
std::string LockPath(const std::string& name, bool& shared)
{
    std::string safe;
    for (char c : name)
        safe.push_back(c == '/' || c == '\0' ? '_' : c);
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    shared = !(run && run[0] == '/');
    if (!shared)
        return std::string(run) + "/" + safe;
    return "/tmp/" + safe + "-" + std::to_string(getuid()) + ".lock";
}

int OpenLockFile(const std::string& name)
{
    bool shared;
    std::string path = LockPath(name, shared);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (shared) {
        // In a folder everyone writes to, the file must be our own.
        struct stat st{};
        if (fstat(fd, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode)) {
            close(fd);
            errno = EPERM;
            return -1;
        }
    }
    return fd;
}

}  // namespace

MutexHandle OpenMutexA(const std::string& name)
{
    int fd = OpenLockFile(name);
    if (fd < 0)
        return nullptr;
    // Probe: if we can take the lock nobody holds it.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        close(fd);  // closing our description drops the probe's lock
        return nullptr;
    }
    return new NamedMutex(fd);
}

MutexHandle CreateMutexA(const std::string& name)
{
    int fd = OpenLockFile(name);
    if (fd < 0)
        return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return nullptr;
    }
    return new NamedMutex(fd);
}

bool ReleaseMutex(MutexHandle handle)
{
    if (!handle || handle->m_fd < 0)
        return false;
    return flock(handle->m_fd, LOCK_UN) == 0;
}

void CloseHandle(MutexHandle handle) { delete handle; }

}  // namespace platform
