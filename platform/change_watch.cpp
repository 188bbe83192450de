#include "platform/change_watch.h"

#include <pthread.h>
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
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/change_watch_records.h"
#include "platform/drives.h"
#include "platform/program_paths.h"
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

// Descriptors a watch's directories are spread over, by inode: the kernel adds the watches of
// one descriptor one at a time, and a dozen threads arming through one spent their time
// waiting for each other.
constexpr std::size_t kTables = 8;

// inotify instances are counted per user, across all of the user's programs: the extra
// tables of all watches together take at most a quarter of the user's limit, and no more
// than three drives' worth. Past that a watch keeps everything on its first table.
std::atomic<int> g_extraTables{0};

int ExtraTableBudget()
{
    const int forTest = Options().maxExtraTables;
    if (forTest >= 0)
        return forTest;
    static const int budget = [] {
        int limit = 128;  // the kernel's default
        if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_user_instances", "r")) {
            if (std::fscanf(f, "%d", &limit) != 1)
                limit = 128;
            std::fclose(f);
        }
        return std::clamp(limit / 4, 0, static_cast<int>(3 * (kTables - 1)));
    }();
    return budget;
}

// Tells the watches' references apart; never kUnresolvable's nor all ones (kNoParent).
constexpr uint64_t kUnresolvable = 0xFFFEull << 48;
uint64_t NextSerial()
{
    static std::atomic<uint64_t> serials{0};
    return serials.fetch_add(1) % 0xFFFE;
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

    // Guards the pending work and every replacement of descriptors; held only briefly. The
    // scanner's threads arming directories take only the lock of the table they record in.
    mutable std::mutex mutex;
    int wakeFd = -1;
    // An inotify descriptor and which directory each of its watch descriptors stands for. The
    // first is made at the start, the others on first use; where one failed (the instances
    // ran out) its directories go to the first.
    struct Table {
        std::atomic<int> fd{-1};
        std::atomic<bool> failed{false};
        std::mutex pathsMutex;
        WatchRecords records;
    };
    std::array<Table, kTables> tables;
    std::atomic<std::size_t> watchCount{0};  // of all tables
    std::atomic<bool> noExtras{false};       // after a rebuild everything stays on the first
    // Moves whenever the descriptors are replaced, under every table's lock.
    std::atomic<uint64_t> epoch{0};
    // New directories to watch and walk, with their parent's reference.
    struct PendingDirectory {
        std::string path;
        uint64_t parent = WatchRecords::kNoParent;
    };
    std::vector<PendingDirectory> pendingDirs;
    bool needRebuild = false;
    std::atomic<bool> rebuilding{false};
    std::vector<std::string> addedDuringRebuild;
    PollSnapshot snapshot;

    int fanotifyFd = -1;
    const uint64_t serial = NextSerial();

    std::thread worker;
    std::atomic<bool> stopping{false};

    ~Impl();
    bool StartInotify();
    bool StartFanotify();
    void SwitchToPolling();
    // Under mutex.
    // The directory's reference (see RefOf), kNoParent when it is not watched.
    uint64_t AddWatchLocked(const char* kernelPath, const std::string& nativePath, uint64_t parent);
    // From the scanner's threads, through the directory's open descriptor (inode 0: not
    // known): outside mutex.
    uint64_t AddDirectory(int dirFd, std::string nativePath, uint64_t inode, uint64_t parent);
    void Record(Table& table, int wd, const std::string& nativePath, uint64_t parent);
    // A watched directory's reference, which its subdirectories' records name as their parent:
    // the watch, the descriptors' epoch, the table and the watch descriptor. One that resolves
    // to nothing where a descriptor does not fit (its subdirectories keep whole paths).
    uint64_t RefOf(std::size_t table, int wd, uint64_t atEpoch) const;
    uint64_t RefOf(std::size_t table, int wd) const { return RefOf(table, wd, epoch.load()); }
    // A reference of this watch and its current descriptors: its table and descriptor.
    bool Resolve(uint64_t ref, std::size_t& table, int& wd) const;
    // The native path of a referenced directory from its records; empty when one on the way
    // is gone. Takes the tables' locks one at a time.
    std::string PathOf(uint64_t ref);
    void DrainLocked() const;
    void DrainOne(int fd, Table& table, bool& wake) const;
    // Under mutex: every table emptied, the first given fresh (-1: none) with its paths.
    void ReplaceDescriptors(int fresh, WatchRecords freshRecords, std::size_t freshCount);
    // A table's descriptor given back (-1: none), and with an extra table its share of the
    // budget.
    static void CloseTable(std::size_t index, int fd);
    // The table for a directory, by its inode, made when missing; under mutex.
    Table& TableFor(uint64_t inode);
    // The same without the lock; null when the table is still to be made.
    Table* ReadyTableFor(uint64_t inode);
    void Drain() const;
    void Wake() const;
    void WorkerLoop();
    void WalkNewDirectory(const std::string& nativePath, uint64_t parent);
    // A watched directory opened from the root without following a link on the way; -1 if
    // its path no longer leads to a directory that way.
    int OpenWatched(const std::string& nativePath) const;
    void Rebuild();
    void SetChanged() const;
};

namespace {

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
    for (std::size_t i = 0; i < kTables; ++i)
        CloseTable(i, tables[i].fd.exchange(-1));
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

uint64_t ChangeWatch::Impl::AddWatchLocked(const char* kernelPath, const std::string& nativePath, uint64_t parent)
{
    if (mode.load() != Mode::Inotify || tables[0].fd.load() < 0)
        return WatchRecords::kNoParent;
    std::size_t limit = g_maxWatches.load(std::memory_order_relaxed);
    int wd = -1;
    Table* table = &tables[0];
    if (limit > 0 && watchCount.load() >= limit) {
        errno = ENOSPC;
    } else {
        // Directories below the root by their paths are never followed through a link; the
        // root itself and descriptors (/proc/self/fd) are.
        bool follow = nativePath == rootNative || std::strncmp(kernelPath, "/proc/self/fd/", 14) == 0;
        struct stat st {};
        if ((follow ? stat(kernelPath, &st) : lstat(kernelPath, &st)) == 0)
            table = &TableFor(st.st_ino);
        wd = inotify_add_watch(table->fd.load(), kernelPath, inotifyMask | (follow ? 0 : IN_DONT_FOLLOW));
    }
    if (wd < 0) {
        if (errno == ENOSPC)
            SwitchToPolling();
        return WatchRecords::kNoParent;
    }
    Record(*table, wd, nativePath, parent);
    if (rebuilding.load())
        addedDuringRebuild.push_back(nativePath);
    return RefOf(std::size_t(table - tables.data()), wd);
}

void ChangeWatch::Impl::Record(Table& table, int wd, const std::string& nativePath, uint64_t parent)
{
    std::size_t parentTable;
    int parentWd;
    if (!Resolve(parent, parentTable, parentWd))
        parent = WatchRecords::kNoParent;
    std::lock_guard lock(table.pathsMutex);
    if (table.records.Record(wd, parent, nativePath))
        watchCount.fetch_add(1);
}

uint64_t ChangeWatch::Impl::RefOf(std::size_t table, int wd, uint64_t atEpoch) const
{
    if (wd < 0 || wd >= (1 << 28))
        return kUnresolvable;
    return serial << 48 | (atEpoch & 0xFFFF) << 32 | uint64_t(table) << 28 | uint64_t(wd);
}

bool ChangeWatch::Impl::Resolve(uint64_t ref, std::size_t& table, int& wd) const
{
    if (ref == WatchRecords::kNoParent || ref >> 48 != serial || (ref >> 32 & 0xFFFF) != (epoch.load() & 0xFFFF))
        return false;
    table = std::size_t(ref >> 28 & 0xF);
    wd = int(ref & 0xFFFFFFF);
    return table < kTables;
}

std::string ChangeWatch::Impl::PathOf(uint64_t ref)
{
    // The names from the directory up, then laid out from the top.
    std::vector<std::string> names;
    std::string top;
    for (int depth = 0; depth < 4096; ++depth) {
        std::size_t t;
        int wd;
        if (!Resolve(ref, t, wd))
            return std::string();
        std::lock_guard lock(tables[t].pathsMutex);
        if (!tables[t].records.Has(wd))
            return std::string();
        const WatchRecords::Place place = tables[t].records.PlaceOf(wd);
        if (place.parent == WatchRecords::kNoParent) {
            top = std::string(place.whole);
            break;
        }
        names.emplace_back(place.name);
        ref = place.parent;
    }
    if (top.empty())
        return std::string();
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (top != "/")
            top += '/';
        top += *name;
    }
    return top;
}

ChangeWatch::Impl::Table& ChangeWatch::Impl::TableFor(uint64_t inode)
{
    Table& t = tables[inode % kTables];
    if (&t == &tables[0] || noExtras.load() || t.failed.load())
        return tables[0];
    if (t.fd.load() < 0) {
        const int fd = g_extraTables.fetch_add(1) < ExtraTableBudget() ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
        if (fd < 0) {
            g_extraTables.fetch_sub(1);
            t.failed.store(true);
            return tables[0];
        }
        t.fd.store(fd);
        Wake();  // the worker reads it from now on
    }
    return t;
}

ChangeWatch::Impl::Table* ChangeWatch::Impl::ReadyTableFor(uint64_t inode)
{
    Table& t = tables[inode % kTables];
    if (&t == &tables[0] || noExtras.load() || t.failed.load())
        return &tables[0];
    return t.fd.load() >= 0 ? &t : nullptr;
}

uint64_t ChangeWatch::Impl::AddDirectory(int dirFd, std::string nativePath, uint64_t inode, uint64_t parent)
{
    // The descriptor, not the path: a component of the path swapped for a link since the
    // directory was opened would lead the watch elsewhere.
    // A directory always goes to the same table, chosen by its inode, so that watching it
    // again (a rescan, a directory the worker met as new) renews its one watch.
    if (inode == 0) {
        struct stat st {};
        if (fstat(dirFd, &st) == 0)
            inode = st.st_ino;
    }
    auto bySlowPath = [&] {
        std::lock_guard lock(mutex);
        return AddWatchLocked(DescriptorPath(dirFd).c_str(), nativePath, parent);
    };
    const std::size_t limit = g_maxWatches.load(std::memory_order_relaxed);
    if (mode.load() != Mode::Inotify || rebuilding.load() || (limit > 0 && watchCount.load() >= limit))
        return bySlowPath();  // it decides
    const uint64_t startEpoch = epoch.load();
    Table* table = ReadyTableFor(inode);
    if (!table) {
        std::lock_guard lock(mutex);
        table = &TableFor(inode);
    }
    const int fd = table->fd.load();
    if (fd < 0)
        return bySlowPath();
    int wd = AddWatchOnDescriptor(fd, dirFd, inotifyMask);
    if (wd < 0 && errno == ENOENT)  // no /proc: the path is all there is
        wd = inotify_add_watch(fd, nativePath.c_str(), inotifyMask | IN_DONT_FOLLOW);
    const int error = errno;
    std::size_t parentTable;
    int parentWd;
    if (!Resolve(parent, parentTable, parentWd))
        parent = WatchRecords::kNoParent;
    bool current;
    {
        std::lock_guard lock(table->pathsMutex);
        // Descriptors replaced meanwhile, or a rebuild collecting the tables: its way instead.
        current = epoch.load() == startEpoch && !rebuilding.load();
        if (current && wd >= 0 && table->records.Record(wd, parent, nativePath))
            watchCount.fetch_add(1);
    }
    if (current && wd >= 0)
        return RefOf(std::size_t(table - tables.data()), wd, startEpoch);
    if (current && error != ENOSPC)
        return WatchRecords::kNoParent;
    if (!current)
        return bySlowPath();
    std::lock_guard lock(mutex);
    if (mode.load() == Mode::Inotify)
        SwitchToPolling();
    return WatchRecords::kNoParent;
}

void ChangeWatch::Impl::ReplaceDescriptors(int fresh, WatchRecords freshRecords, std::size_t freshCount)
{
    // Under every table's lock: a scanner thread records into the old tables before, or finds
    // the epoch moved after, never in between.
    std::array<std::unique_lock<std::mutex>, kTables> locks;
    for (std::size_t i = 0; i < kTables; ++i)
        locks[i] = std::unique_lock(tables[i].pathsMutex);
    std::array<int, kTables> old;
    for (std::size_t i = 0; i < kTables; ++i) {
        old[i] = tables[i].fd.exchange(-1);
        tables[i].failed.store(false);
        tables[i].records = WatchRecords();
    }
    tables[0].fd.store(fresh);
    tables[0].records = std::move(freshRecords);
    watchCount.store(freshCount);
    epoch.fetch_add(1);
    for (auto& lock : locks)
        lock.unlock();
    // A thread still arming on an old descriptor finds the epoch moved and adds again.
    for (std::size_t i = 0; i < kTables; ++i)
        CloseTable(i, old[i]);
}

void ChangeWatch::Impl::CloseTable(std::size_t index, int fd)
{
    if (fd < 0)
        return;
    close(fd);
    if (index > 0)
        g_extraTables.fetch_sub(1);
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

void ChangeWatch::Impl::DrainLocked() const
{
    auto* self = const_cast<Impl*>(this);
    if (tables[0].fd.load() < 0)
        return;
    bool wake = false;
    for (Table& t : self->tables)
        if (const int fd = t.fd.load(); fd >= 0)
            DrainOne(fd, t, wake);
    if (wake && std::this_thread::get_id() != worker.get_id())
        Wake();
}

// table: which directory each watch descriptor of fd stands for.
void ChangeWatch::Impl::DrainOne(int fd, Table& tableOfFd, bool& wake) const
{
    auto* self = const_cast<Impl*>(this);
    const std::size_t tableIndex = std::size_t(&tableOfFd - tables.data());
    alignas(inotify_event) char buffer[16384];
    // New directories by their parent's reference and their name, made paths after the table
    // is let go (a parent may be recorded in another table).
    std::vector<std::pair<uint64_t, std::string>> created;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        std::lock_guard lock(tableOfFd.pathsMutex);
        WatchRecords& table = tableOfFd.records;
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
                if (table.Has(ev->wd)) {
                    table.Forget(ev->wd);
                    self->watchCount.fetch_sub(1);
                }
                continue;
            }
            // A directory below the root that goes or moves away is told by its parent's watch,
            // in the same change. Its own word can come much later (a removed directory's
            // comes when its last descriptor closes) and would signal after a re-arm.
            if ((ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && table.Has(ev->wd) &&
                table.PlaceOf(ev->wd).whole != rootNative)
                continue;
            SetChanged();
            if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0 &&
                table.Has(ev->wd))
                created.emplace_back(RefOf(tableIndex, ev->wd), ev->name);
        }
    }
    for (auto& [parent, name] : created) {
        std::string path = self->PathOf(parent);
        if (path.empty())
            continue;
        if (path != "/")
            path += '/';
        path += name;
        self->pendingDirs.push_back({std::move(path), parent});
        wake = true;
    }
}

void ChangeWatch::Impl::Drain() const
{
    std::lock_guard lock(mutex);
    DrainLocked();
}

void ChangeWatch::Impl::WalkNewDirectory(const std::string& top, uint64_t topParent)
{
    // Watch first, then list, so nothing created meanwhile slips between the two.
    std::vector<PendingDirectory> stack{{top, topParent}};
    while (!stack.empty() && !stopping.load()) {
        PendingDirectory next = std::move(stack.back());
        stack.pop_back();
        const std::string& dir = next.path;
        int fd = OpenWatched(dir);
        if (fd < 0)
            continue;
        uint64_t self;
        {
            std::lock_guard lock(mutex);
            std::string kernelPath = "/proc/self/fd/" + std::to_string(fd);
            self = AddWatchLocked(kernelPath.c_str(), dir, next.parent);
            if (self == WatchRecords::kNoParent) {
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
                    stack.push_back({dir + "/" + e->d_name, self});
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
        // Set before the tables are read: a scanner thread recording after that goes the
        // slow way, into addedDuringRebuild.
        rebuilding.store(true);
        noExtras.store(true);
        addedDuringRebuild.clear();
        std::vector<uint64_t> refs;
        for (std::size_t t = 0; t < kTables; ++t) {
            std::lock_guard tableLock(tables[t].pathsMutex);
            for (int wd : tables[t].records.Descriptors())
                refs.push_back(RefOf(t, wd));
        }
        for (uint64_t ref : refs)
            if (std::string path = PathOf(ref); !path.empty())
                old.push_back(std::move(path));
    }
    // Parents before their subdirectories, so that each finds its parent's fresh reference.
    std::sort(old.begin(), old.end());
    int fresh = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fresh < 0) {
        std::lock_guard lock(mutex);
        rebuilding.store(false);
        return;
    }
    // The fresh descriptor goes in as the first table when the epoch moves on.
    const uint64_t freshEpoch = epoch.load() + 1;
    WatchRecords freshRecords;
    std::unordered_map<std::string, uint64_t> freshRefs;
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
        uint64_t parent = WatchRecords::kNoParent;
        if (path != rootNative)
            if (const std::size_t slash = path.rfind('/'); slash != std::string::npos)
                if (auto it = freshRefs.find(path.substr(0, std::max<std::size_t>(slash, 1))); it != freshRefs.end())
                    parent = it->second;
        if (freshRecords.Record(wd, parent, path))
            ++freshCount;
        freshRefs[path] = RefOf(0, wd, freshEpoch);
    };
    for (auto& p : old) {
        if (stopping.load() || ranOut)
            break;
        add(p);
    }
    std::lock_guard lock(mutex);
    if (mode.load() != Mode::Inotify) {
        close(fresh);
        rebuilding.store(false);
        return;
    }
    for (auto& p : addedDuringRebuild)
        add(p);
    addedDuringRebuild.clear();
    if (ranOut) {
        close(fresh);
        SwitchToPolling();
        rebuilding.store(false);
        return;
    }
    DrainLocked();  // whatever the old descriptors still hold
    ReplaceDescriptors(fresh, std::move(freshRecords), freshCount);
    rebuilding.store(false);
}

void ChangeWatch::Impl::WorkerLoop()
{
    for (;;) {
        // Before every poll: the wake that asked to stop may already have been read below.
        if (stopping.load())
            return;
        std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
        bool workLeft;
        {
            std::lock_guard lock(mutex);
            for (const Table& t : tables)
                if (const int fd = t.fd.load(); fd >= 0)
                    fds.push_back({fd, POLLIN, 0});
            // A rebuild's last drain on this thread may have found new directories: no wake
            // tells of them.
            workLeft = !pendingDirs.empty() || needRebuild;
        }
        int n = poll(fds.data(), fds.size(), workLeft ? 0 : -1);
        if (stopping.load())
            return;
        if (n < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] ssize_t r = read(wakeFd, &v, sizeof v);
        }
        std::vector<PendingDirectory> work;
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
            WalkNewDirectory(dir.path, dir.parent);
        }
        if (mode.load() != Mode::Inotify)
            return;  // polling needs no thread
    }
}

bool ChangeWatch::Impl::StartInotify()
{
    tables[0].fd.store(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (tables[0].fd.load() < 0)
        return false;
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
        return false;
    mode.store(Mode::Inotify);
    {
        std::lock_guard lock(mutex);
        if (AddWatchLocked(rootNative.c_str(), rootNative, WatchRecords::kNoParent) == WatchRecords::kNoParent)
            return mode.load() == Mode::Polling;  // ran out at once: polling still serves
    }
    worker = std::thread([this] {
        pthread_setname_np(pthread_self(), "tw-change-watch");
        WorkerLoop();
    });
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
    return m_impl->watchCount.load();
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
    auto native = ResolveNativePath(programPath, false);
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
        if (const int fd = impl->tables[0].fd.exchange(-1); fd >= 0)
            close(fd);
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

uint64_t NoteDirectoryOpened(int dirFd, std::string_view programDirPath, uint64_t inode, uint64_t parent)
{
    uint64_t noted = kNoWatchRef;
    if (g_registryCount.load(std::memory_order_relaxed) == 0 || dirFd < 0)
        return noted;
    std::shared_lock lock(g_registryMutex);
    for (ChangeWatch::Impl* w : g_registry) {
        const std::string& root = w->rootProgram;
        if (programDirPath.size() < root.size() || programDirPath.compare(0, root.size(), root) != 0)
            continue;
        if (w->mode.load() != ChangeWatch::Mode::Inotify)
            continue;
        std::string native;
        if (!NativePathBelow(w->rootNative, programDirPath.substr(root.size()), native)) {
            auto converted = ResolveNativePath(programDirPath, false);
            if (!converted)
                continue;
            native = std::move(*converted);
        }
        if (native.size() > 1 && native.back() == '/')
            native.pop_back();
        // A reference is the one watch's that made it; the others know the directory by path.
        const uint64_t ref = w->AddDirectory(dirFd, std::move(native), inode, parent);
        if (noted == kNoWatchRef)
            noted = ref;
    }
    return noted;
}

void RebuildChangeWatchForTest(ChangeWatch* handle)
{
    ChangeWatch::Impl& w = *handle->m_impl;
    {
        std::lock_guard lock(w.mutex);
        w.needRebuild = true;
    }
    w.Wake();
}

void SetChangeWatchOptionsForTest(const ChangeWatchTestOptions& options)
{
    std::lock_guard lock(g_optionsMutex);
    g_options = options;
    g_maxWatches.store(options.maxWatches);
}

}  // namespace platform
