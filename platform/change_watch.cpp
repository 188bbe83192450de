#include "platform/change_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/drives.h"
#include "platform/listing_internal.h"

namespace platform {

namespace {

std::mutex g_optionsMutex;
ChangeWatchTestOptions g_options;

// The test limit on watches, read for every directory a scanner notes: without the lock.
std::atomic<std::size_t> g_maxWatches{0};

ChangeWatchTestOptions Options()
{
    std::lock_guard lock(g_optionsMutex);
    return g_options;
}

// What polling compares: the times of the root and its subdirectories and, when the drive is a
// whole filesystem, its free space figures (for a folder of a larger filesystem they move with
// everything else on it). A rename deeper down goes unseen.
struct PollSnapshot {
    uint64_t freeBlocks = 0, availBlocks = 0, freeFiles = 0;
    std::vector<std::pair<uint64_t, int64_t>> dirTimes;  // inode, mtime in ns
    bool operator==(const PollSnapshot&) const = default;
};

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

// The path by which the kernel finds an open descriptor's own directory.
std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// True once this thread has a working directory of its own (never the main thread's,
// which the process shares with everything else it runs).
bool HasOwnWorkingDirectory()
{
    enum class WorkingDirectory { NotTried, Own, Shared };
    thread_local WorkingDirectory state = WorkingDirectory::NotTried;
    if (state == WorkingDirectory::NotTried)
        state = gettid() != getpid() && unshare(CLONE_FS) == 0 ? WorkingDirectory::Own : WorkingDirectory::Shared;
    return state == WorkingDirectory::Own;
}

// A watch on an open directory. Through /proc/self/fd the kernel looks up five names and a
// link for each directory; a thread with a working directory of its own enters the
// directory by its descriptor and names it ".", which needs no look-up at all.
int AddWatchOnDescriptor(int inotifyFd, int dirFd, uint32_t mask)
{
    if (HasOwnWorkingDirectory() && fchdir(dirFd) == 0)
        return inotify_add_watch(inotifyFd, ".", mask);
    return inotify_add_watch(inotifyFd, DescriptorPath(dirFd).c_str(), mask);
}

bool IsFilesystemRoot(const std::string& root)
{
    struct statx sx {};
    if (statx(AT_FDCWD, root.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0)
        return false;
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

}  // namespace

struct ChangeWatch::Impl {
    std::string rootProgram;  // "C:\" or "C:\WORK\"
    std::string rootNative;
    uint32_t inotifyMask = 0;
    bool subtree = false;
    bool rootIsFilesystem = false;

    std::atomic<Mode> mode{Mode::Failed};
    std::atomic<bool> changed{false};

    // Guards the inotify descriptor, the paths and the pending work; held only briefly.
    mutable std::mutex mutex;
    int inotifyFd = -1;
    int wakeFd = -1;
    std::vector<std::string> paths;  // index = watch descriptor; "" = unused
    std::size_t watchCount = 0;      // of all descriptors
    // More descriptors the scanner's threads add watches to: the kernel adds the watches of
    // one descriptor one at a time, and a dozen threads arming through one spent their time
    // waiting for each other. Made on first use; where one failed (the instances ran out)
    // its directories go to inotifyFd.
    struct Extra {
        int fd = -1;
        bool failed = false;
        std::vector<std::string> paths;
    };
    std::vector<Extra> extras;
    bool noExtras = false;           // after a rebuild everything stays on inotifyFd
    uint64_t epoch = 0;              // changes whenever the descriptors are replaced
    std::vector<std::string> pendingDirs;  // new directories to watch and walk
    bool needRebuild = false;
    bool rebuilding = false;
    std::vector<std::string> addedDuringRebuild;
    PollSnapshot snapshot;

    int fanotifyFd = -1;

    std::thread worker;
    std::atomic<bool> stopping{false};

    ~Impl();
    bool StartInotify();
    bool StartFanotify();
    void SwitchToPolling();
    // Both under mutex.
    bool AddWatchLocked(const char* kernelPath, const std::string& nativePath);
    // From the scanner's threads, through the directory's open descriptor: the kernel call
    // outside the lock.
    void AddDirectory(int dirFd, const std::string& nativePath);
    void DrainLocked() const;
    void DrainOne(int fd, std::vector<std::string>& table, bool& wake) const;
    void CloseExtras();
    // The descriptor for a directory, by its inode; null: inotifyFd.
    Extra* ExtraFor(uint64_t inode);
    void Drain() const;
    void Wake() const;
    void WorkerLoop();
    void WalkNewDirectory(const std::string& nativePath);
    // A watched directory opened from the root without following a link on the way; -1 if
    // its path no longer leads to a directory that way.
    int OpenWatched(const std::string& nativePath) const;
    void Rebuild();
    void SetChanged() const;
};

namespace {

// Descriptors beside the first that a watch's directories are spread over.
constexpr std::size_t kExtras = 7;

// Subtree watches in inotify mode, which the scanner's directories join.
std::shared_mutex g_registryMutex;
std::vector<ChangeWatch::Impl*> g_registry;
std::atomic<int> g_registryCount{0};

void Register(ChangeWatch::Impl* impl)
{
    std::unique_lock lock(g_registryMutex);
    g_registry.push_back(impl);
    g_registryCount.store(int(g_registry.size()));
}

void Unregister(ChangeWatch::Impl* impl)
{
    std::unique_lock lock(g_registryMutex);
    std::erase(g_registry, impl);
    g_registryCount.store(int(g_registry.size()));
}

// Records which directory a watch descriptor stands for; a descriptor new to the table counts
// once. A moved directory's descriptor gets its new path.
void RecordWatch(std::vector<std::string>& paths, std::size_t& count, int wd, std::string nativePath)
{
    if (std::size_t(wd) >= paths.size())
        paths.resize(std::max<std::size_t>(std::size_t(wd) + 1, paths.size() * 2));
    if (paths[wd].empty())
        ++count;
    paths[wd] = std::move(nativePath);
}

bool IsRecorded(const std::vector<std::string>& paths, int wd)
{
    return wd >= 0 && std::size_t(wd) < paths.size() && !paths[wd].empty();
}

}  // namespace

void ChangeWatch::Impl::SetChanged() const
{
    // Const because the drain runs inside IsSignaled; the flag and the tables are the watch's
    // own bookkeeping, not its observable value.
    // No NotifyWaiters here: IsSignaled runs inside a wait, under the waits' lock. The
    // worker wakes waiters itself, outside every lock.
    const_cast<std::atomic<bool>&>(changed).store(true);
}

ChangeWatch::Impl::~Impl()
{
    Unregister(this);
    stopping.store(true);
    Wake();
    if (worker.joinable())
        worker.join();
    CloseExtras();
    if (inotifyFd >= 0)
        close(inotifyFd);
    if (wakeFd >= 0)
        close(wakeFd);
    if (fanotifyFd >= 0)
        close(fanotifyFd);
}

void ChangeWatch::Impl::Wake() const
{
    if (wakeFd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
    }
}

bool ChangeWatch::Impl::AddWatchLocked(const char* kernelPath, const std::string& nativePath)
{
    if (mode.load() != Mode::Inotify || inotifyFd < 0)
        return false;
    std::size_t limit = g_maxWatches.load(std::memory_order_relaxed);
    int wd = -1;
    Extra* extra = nullptr;
    if (limit > 0 && watchCount >= limit) {
        errno = ENOSPC;
    } else {
        // Directories below the root by their paths are never followed through a link; the
        // root itself and descriptors (/proc/self/fd) are.
        bool follow = nativePath == rootNative || std::strncmp(kernelPath, "/proc/self/fd/", 14) == 0;
        struct stat st {};
        if ((follow ? stat(kernelPath, &st) : lstat(kernelPath, &st)) == 0)
            extra = ExtraFor(st.st_ino);
        wd = inotify_add_watch(extra ? extra->fd : inotifyFd, kernelPath,
                               inotifyMask | (follow ? 0 : IN_DONT_FOLLOW));
    }
    if (wd < 0) {
        if (errno == ENOSPC)
            SwitchToPolling();
        return false;
    }
    RecordWatch(extra ? extra->paths : paths, watchCount, wd, nativePath);
    if (rebuilding)
        addedDuringRebuild.push_back(nativePath);
    return true;
}

ChangeWatch::Impl::Extra* ChangeWatch::Impl::ExtraFor(uint64_t inode)
{
    const std::size_t which = inode % (kExtras + 1);
    if (noExtras || which == kExtras)
        return nullptr;
    if (extras.empty())
        extras.resize(kExtras);
    Extra& e = extras[which];
    if (e.fd < 0 && !e.failed) {
        e.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        e.failed = e.fd < 0;
        if (!e.failed)
            Wake();  // the worker reads it from now on
    }
    return e.fd >= 0 ? &e : nullptr;
}

void ChangeWatch::Impl::AddDirectory(int dirFd, const std::string& nativePath)
{
    // The descriptor, not the path: a component of the path swapped for a link since the
    // directory was opened would lead the watch elsewhere.
    // A directory always goes to the same descriptor, chosen by its inode, so that watching
    // it again (a rescan, a directory the worker met as new) renews its one watch.
    struct stat st {};
    const bool known = fstat(dirFd, &st) == 0;
    int fd;
    Extra* extra = nullptr;
    uint64_t startEpoch;
    {
        std::lock_guard lock(mutex);
        std::size_t limit = g_maxWatches.load(std::memory_order_relaxed);
        if (mode.load() != Mode::Inotify || inotifyFd < 0 || rebuilding || (limit > 0 && watchCount >= limit)) {
            AddWatchLocked(DescriptorPath(dirFd).c_str(), nativePath);  // the slow path decides
            return;
        }
        if (known)
            extra = ExtraFor(st.st_ino);
        fd = extra ? extra->fd : inotifyFd;
        startEpoch = epoch;
    }
    int wd = AddWatchOnDescriptor(fd, dirFd, inotifyMask);
    if (wd < 0 && errno == ENOENT)  // no /proc: the path is all there is
        wd = inotify_add_watch(fd, nativePath.c_str(), inotifyMask | IN_DONT_FOLLOW);
    int error = errno;
    std::string path = wd >= 0 ? nativePath : std::string();  // copied outside the lock
    std::lock_guard lock(mutex);
    if (epoch != startEpoch || rebuilding) {
        AddWatchLocked(DescriptorPath(dirFd).c_str(), nativePath);  // rebuilt meanwhile: into the new one
        return;
    }
    if (wd < 0) {
        if (error == ENOSPC)
            SwitchToPolling();
        return;
    }
    RecordWatch(extra ? extra->paths : paths, watchCount, wd, std::move(path));
}

void ChangeWatch::Impl::CloseExtras()
{
    for (Extra& e : extras)
        if (e.fd >= 0)
            close(e.fd);
    extras.clear();
    ++epoch;
}

void ChangeWatch::Impl::SwitchToPolling()
{
    // The kernel's watches ran out: give back every one of ours and poll instead.
    mode.store(Mode::Polling);
    CloseExtras();
    if (inotifyFd >= 0)
        close(inotifyFd);
    inotifyFd = -1;
    paths.clear();
    paths.shrink_to_fit();
    pendingDirs.clear();
    watchCount = 0;
    snapshot = TakeSnapshot(rootNative, rootIsFilesystem);
    Wake();  // the worker was polling the closed descriptor; let it end
}

void ChangeWatch::Impl::DrainLocked() const
{
    auto* self = const_cast<Impl*>(this);
    if (inotifyFd < 0)
        return;
    bool wake = false;
    DrainOne(inotifyFd, self->paths, wake);
    for (Extra& e : self->extras)
        if (e.fd >= 0)
            DrainOne(e.fd, e.paths, wake);
    if (wake && std::this_thread::get_id() != worker.get_id())
        Wake();
}

// table: which directory each watch descriptor of fd stands for.
void ChangeWatch::Impl::DrainOne(int fd, std::vector<std::string>& table, bool& wake) const
{
    auto* self = const_cast<Impl*>(this);
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (char* p = buffer; p < buffer + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + ev->len;
            if (ev->mask & IN_Q_OVERFLOW) {
                SetChanged();
                self->needRebuild = true;
                wake = true;
                continue;
            }
            if (ev->mask & IN_IGNORED) {
                if (IsRecorded(table, ev->wd)) {
                    table[ev->wd].clear();
                    --self->watchCount;
                }
                continue;
            }
            SetChanged();
            if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0 &&
                IsRecorded(table, ev->wd)) {
                const std::string& parent = table[ev->wd];
                std::string child = parent == "/" ? "/" : parent + "/";
                child += ev->name;
                self->pendingDirs.push_back(std::move(child));
                wake = true;
            }
        }
    }
}

void ChangeWatch::Impl::Drain() const
{
    std::lock_guard lock(mutex);
    DrainLocked();
}

void ChangeWatch::Impl::WalkNewDirectory(const std::string& top)
{
    // Watch first, then list, so nothing created meanwhile slips between the two.
    std::vector<std::string> stack{top};
    while (!stack.empty() && !stopping.load()) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        int fd = OpenWatched(dir);
        if (fd < 0)
            continue;
        {
            std::lock_guard lock(mutex);
            std::string kernelPath = "/proc/self/fd/" + std::to_string(fd);
            if (!AddWatchLocked(kernelPath.c_str(), dir)) {
                close(fd);
                if (mode.load() != Mode::Inotify)
                    return;
                continue;
            }
        }
        struct stat rootSt {};
        fstat(fd, &rootSt);
        DIR* d = fdopendir(fd);
        if (!d) {
            close(fd);
            continue;
        }
        while (dirent* e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
                    st.st_dev == rootSt.st_dev)
                    stack.push_back(dir + "/" + e->d_name);
            }
        }
        closedir(d);
    }
}

int ChangeWatch::Impl::OpenWatched(const std::string& nativePath) const
{
    int rootFd = open(rootNative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0 || nativePath == rootNative)
        return rootFd;
    std::string prefix = rootNative.back() == '/' ? rootNative : rootNative + "/";
    int fd = -1;
    if (nativePath.size() > prefix.size() && nativePath.compare(0, prefix.size(), prefix) == 0)
        fd = OpenBeneath(rootFd, nativePath.substr(prefix.size()), O_RDONLY | O_DIRECTORY);
    close(rootFd);
    return fd;
}

void ChangeWatch::Impl::Rebuild()
{
    // After a queue overflow: a fresh descriptor with every watch added again. The old one
    // keeps serving until the swap so nothing is missed in between.
    std::vector<std::string> old;
    {
        std::lock_guard lock(mutex);
        needRebuild = false;
        if (mode.load() != Mode::Inotify)
            return;
        for (auto& p : paths)
            if (!p.empty())
                old.push_back(p);
        for (const Extra& e : extras)
            for (auto& p : e.paths)
                if (!p.empty())
                    old.push_back(p);
        rebuilding = true;
        noExtras = true;
        addedDuringRebuild.clear();
    }
    int fresh = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fresh < 0) {
        std::lock_guard lock(mutex);
        rebuilding = false;
        return;
    }
    std::vector<std::string> freshPaths;
    std::size_t freshCount = 0;
    bool ranOut = false;
    auto add = [&](const std::string& path) {
        int dirFd = OpenWatched(path);
        if (dirFd < 0)
            return;
        int wd = inotify_add_watch(fresh, DescriptorPath(dirFd).c_str(), inotifyMask);
        close(dirFd);
        if (wd < 0) {
            if (errno == ENOSPC)
                ranOut = true;
            return;
        }
        RecordWatch(freshPaths, freshCount, wd, path);
    };
    for (auto& p : old) {
        if (stopping.load() || ranOut)
            break;
        add(p);
    }
    std::lock_guard lock(mutex);
    rebuilding = false;
    if (mode.load() != Mode::Inotify) {
        close(fresh);
        return;
    }
    for (auto& p : addedDuringRebuild)
        add(p);
    addedDuringRebuild.clear();
    if (ranOut) {
        close(fresh);
        SwitchToPolling();
        return;
    }
    DrainLocked();  // whatever the old descriptors still hold
    CloseExtras();
    close(inotifyFd);
    inotifyFd = fresh;
    paths = std::move(freshPaths);
    watchCount = freshCount;
}

void ChangeWatch::Impl::WorkerLoop()
{
    for (;;) {
        std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
        {
            std::lock_guard lock(mutex);
            if (inotifyFd >= 0)
                fds.push_back({inotifyFd, POLLIN, 0});
            for (const Extra& e : extras)
                if (e.fd >= 0)
                    fds.push_back({e.fd, POLLIN, 0});
        }
        int n = poll(fds.data(), fds.size(), -1);
        if (stopping.load())
            return;
        if (n < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] ssize_t r = read(wakeFd, &v, sizeof v);
        }
        std::vector<std::string> work;
        bool rebuild;
        bool wasChanged = changed.load();
        {
            std::lock_guard lock(mutex);
            DrainLocked();
            work.swap(pendingDirs);
            rebuild = needRebuild;
        }
        if (!wasChanged && changed.load())
            NotifyWaiters();
        if (rebuild)
            Rebuild();
        for (auto& dir : work) {
            if (stopping.load() || mode.load() != Mode::Inotify)
                break;
            WalkNewDirectory(dir);
        }
        if (mode.load() != Mode::Inotify)
            return;  // polling needs no thread
    }
}

bool ChangeWatch::Impl::StartInotify()
{
    inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0)
        return false;
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
        return false;
    mode.store(Mode::Inotify);
    {
        std::lock_guard lock(mutex);
        if (!AddWatchLocked(rootNative.c_str(), rootNative))
            return mode.load() == Mode::Polling;  // ran out at once: polling still serves
    }
    worker = std::thread([this] { WorkerLoop(); });
    if (subtree)
        Register(this);
    return true;
}

bool ChangeWatch::Impl::StartFanotify()
{
    int fd = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_UNLIMITED_QUEUE | FAN_NONBLOCK |
                               FAN_CLOEXEC,
                           O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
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

ChangeWatch::ChangeWatch(Impl* impl) : m_impl(impl) {}

ChangeWatch::~ChangeWatch() { delete m_impl; }

bool ChangeWatch::IsValid() const { return m_impl->mode.load() != Mode::Failed; }

bool ChangeWatch::IsSignaled() const
{
    Impl& w = *m_impl;
    switch (w.mode.load()) {
    case Mode::Failed:
        return false;
    case Mode::Inotify:
        if (!w.changed.load())
            w.Drain();
        break;
    case Mode::Fanotify:
        if (!w.changed.load()) {
            alignas(fanotify_event_metadata) char buffer[8192];
            while (read(w.fanotifyFd, buffer, sizeof buffer) > 0)
                w.SetChanged();
        }
        break;
    case Mode::Polling: {
        if (w.changed.load())
            break;
        std::lock_guard lock(w.mutex);
        if (!(TakeSnapshot(w.rootNative, w.rootIsFilesystem) == w.snapshot))
            w.SetChanged();
        break;
    }
    }
    return w.changed.load();
}

ChangeWatch::Mode ChangeWatch::GetMode() const { return m_impl->mode.load(); }

std::size_t ChangeWatch::WatchedDirectoryCount() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->watchCount;
}

ChangeHandle FindFirstChangeNotificationA(std::string_view programPath, bool watchSubtree, uint32_t filter)
{
    auto* impl = new ChangeWatch::Impl;
    impl->rootProgram = std::string(programPath);
    if (!impl->rootProgram.empty() && impl->rootProgram.back() != '\\')
        impl->rootProgram += '\\';
    impl->subtree = watchSubtree;
    uint32_t mask = IN_ONLYDIR | IN_EXCL_UNLINK | IN_DELETE_SELF | IN_MOVE_SELF;
    if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME))
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (filter & FILE_NOTIFY_CHANGE_SIZE)
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    impl->inotifyMask = mask;

    auto* handle = new ChangeWatch(impl);
    ChangeWatchTestOptions options = Options();
    auto native = ToNativePath(programPath);
    struct stat st {};
    if (options.failSetUp || !native || filter == 0 || stat(native->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return handle;  // the failure value: invalid, waits on it fail
    impl->rootNative = *native;
    impl->rootIsFilesystem = IsFilesystemRoot(impl->rootNative);

    if (watchSubtree && options.allowFanotify && geteuid() == 0 && impl->rootIsFilesystem &&
        impl->StartFanotify())
        return handle;
    if (!impl->StartInotify()) {
        impl->mode.store(ChangeWatch::Mode::Failed);
        if (impl->inotifyFd >= 0)
            close(impl->inotifyFd);
        impl->inotifyFd = -1;
    }
    return handle;
}

bool FindNextChangeNotification(ChangeHandle handle)
{
    if (!handle || !handle->IsValid())
        return false;
    ChangeWatch::Impl& w = *handle->m_impl;
    switch (w.mode.load()) {
    case ChangeWatch::Mode::Inotify: {
        // Drop what is queued already, so only later changes count.
        std::lock_guard lock(w.mutex);
        w.DrainLocked();
        w.changed.store(false);
        break;
    }
    case ChangeWatch::Mode::Fanotify: {
        alignas(fanotify_event_metadata) char buffer[8192];
        while (read(w.fanotifyFd, buffer, sizeof buffer) > 0) {
        }
        w.changed.store(false);
        break;
    }
    case ChangeWatch::Mode::Polling: {
        std::lock_guard lock(w.mutex);
        w.snapshot = TakeSnapshot(w.rootNative, w.rootIsFilesystem);
        w.changed.store(false);
        break;
    }
    case ChangeWatch::Mode::Failed:
        return false;
    }
    return true;
}

bool FindCloseChangeNotification(ChangeHandle handle)
{
    if (!handle)
        return false;
    delete handle;
    return true;
}

void NoteDirectoryOpened(int dirFd, std::string_view programDirPath)
{
    if (g_registryCount.load(std::memory_order_relaxed) == 0 || dirFd < 0)
        return;
    std::shared_lock lock(g_registryMutex);
    for (ChangeWatch::Impl* w : g_registry) {
        const std::string& root = w->rootProgram;
        if (programDirPath.size() < root.size() || programDirPath.compare(0, root.size(), root) != 0)
            continue;
        if (w->mode.load() != ChangeWatch::Mode::Inotify)
            continue;
        auto native = ToNativePath(programDirPath);
        if (!native)
            continue;
        if (native->size() > 1 && native->back() == '/')
            native->pop_back();
        w->AddDirectory(dirFd, *native);
    }
}

void SetChangeWatchOptionsForTest(const ChangeWatchTestOptions& options)
{
    std::lock_guard lock(g_optionsMutex);
    g_options = options;
    g_maxWatches.store(options.maxWatches);
}

}  // namespace platform
