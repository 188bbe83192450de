#pragma once
// A bind mount or tmpfs for one test, undone when it goes out of scope. Mounting needs root:
// Mounted() is false otherwise, with the reason in WhyNot().
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace tarnwell::test {

class ScopedMount {
public:
    // A bind mount of `source` (a folder or a file) on `target`.
    static ScopedMount Bind(const std::filesystem::path& source, const std::filesystem::path& target)
    {
        return ScopedMount(source.c_str(), target, nullptr, MS_BIND, nullptr);
    }
    static ScopedMount Tmpfs(const std::filesystem::path& target)
    {
        return ScopedMount("tarnwell-test", target, "tmpfs", 0, "size=16m");
    }
    ScopedMount(ScopedMount&& other) noexcept : m_target(std::move(other.m_target)), m_why(std::move(other.m_why))
    {
        other.m_target.clear();
    }
    ~ScopedMount() { Unmount(); }
    void Unmount()
    {
        if (!m_target.empty())
            umount2(m_target.c_str(), MNT_DETACH);
        m_target.clear();
    }
    bool Mounted() const { return !m_target.empty(); }
    const std::string& WhyNot() const { return m_why; }

private:
    ScopedMount(const char* source, const std::filesystem::path& target, const char* type, unsigned long flags,
                const char* options)
    {
        if (geteuid() != 0) {
            m_why = "mounting needs root";
        } else if (mount(source, target.c_str(), type, flags, options) != 0) {
            m_why = std::string("cannot mount here: ") + std::strerror(errno);
        } else {
            m_target = target;
        }
    }
    std::filesystem::path m_target;
    std::string m_why;
};

// Runs body on a thread of its own in a private copy of the mount namespace: what it mounts
// never reaches the rest of the machine and is gone when the thread ends, however it ends.
// Threads body starts share that namespace. False, with the reason, when the namespace cannot
// be made (body has not run).
inline bool RunInOwnMountNamespace(const std::function<void()>& body, std::string& whyNot)
{
    bool ran = false;
    std::thread worker([&] {
        if (unshare(CLONE_NEWNS) != 0) {
            whyNot = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        // Private, so that no mount propagates back to the namespace the copy came from.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            whyNot = std::string("cannot make the mounts private: ") + std::strerror(errno);
            return;
        }
        ran = true;
        body();
    });
    worker.join();
    return ran;
}

// The calling thread in a private copy of the mount namespace while the object lives, for a
// test whose mounts must be seen by the threads that thread starts (the UI thread starting a
// scanner): nothing mounted meanwhile reaches the rest of the machine, and a test that dies
// takes its mounts with its process. Entered() is false, with the reason in WhyNot(), when the
// namespace cannot be made; the thread then stays where it was.
class ScopedOwnMountNamespace {
public:
    ScopedOwnMountNamespace()
    {
        m_original = open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        m_cwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_original < 0 || m_cwd < 0) {
            m_why = std::string("cannot hold the current mount namespace: ") + std::strerror(errno);
        } else if (unshare(CLONE_NEWNS) != 0) {
            m_why = std::string("no mount namespace of its own: ") + std::strerror(errno);
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_why = std::string("cannot make the mounts private: ") + std::strerror(errno);
            Leave();
        } else {
            m_entered = true;
        }
    }
    ~ScopedOwnMountNamespace()
    {
        if (m_entered)
            Leave();
        if (m_original >= 0)
            close(m_original);
        if (m_cwd >= 0)
            close(m_cwd);
    }
    ScopedOwnMountNamespace(const ScopedOwnMountNamespace&) = delete;
    ScopedOwnMountNamespace& operator=(const ScopedOwnMountNamespace&) = delete;
    bool Entered() const { return m_entered; }
    const std::string& WhyNot() const { return m_why; }

private:
    // Back to the machine's namespace; joining it moves the thread to its root, so the
    // working directory is restored after.
    void Leave()
    {
        if (setns(m_original, CLONE_NEWNS) == 0)
            (void)!fchdir(m_cwd);
        m_entered = false;
    }
    int m_original = -1;
    int m_cwd = -1;
    bool m_entered = false;
    std::string m_why;
};

}  // namespace tarnwell::test
