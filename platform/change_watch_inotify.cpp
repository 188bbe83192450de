// The inotify backend: one watch per directory, spread over a few descriptors by inode, each
// directory recorded by its inode beside its parent's record; new directories are watched as
// they appear, and an overflowed queue is rebuilt on fresh descriptors.
#include <pthread.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/change_watch_internal.h"
#include "platform/listing_internal.h"

namespace platform {

namespace {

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

// inotify instances are counted per user, across all of the user's programs: the extra
// tables of all watches together take at most a quarter of the user's limit, and no more
// than three drives' worth. Past that a watch keeps everything on its first table.
std::atomic<int> g_extraTables{0};

int ExtraTableBudget()
{
    const int forTest = ChangeWatchOptions().maxExtraTables;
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

}  // namespace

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
        if (AddWatchLocked(rootNative.c_str(), rootNative, kNoWatchRef) == kNoWatchRef)
            return mode.load() == Mode::Polling;  // ran out at once: polling still serves
    }
    worker = std::thread([this] {
        pthread_setname_np(pthread_self(), "tw-change-watch");
        WorkerLoop();
    });
    if (subtree)
        RegisterSubtreeWatch(this);
    return true;
}

uint64_t ChangeWatch::Impl::AddWatchLocked(const char* kernelPath, const std::string& nativePath, uint64_t parent)
{
    if (mode.load() != Mode::Inotify || tables[0].fd.load() < 0)
        return kNoWatchRef;
    std::size_t limit = ChangeWatchLimitForTest();
    int wd = -1;
    Table* table = &tables[0];
    struct stat st {};
    if (limit > 0 && watchCount.load() >= limit) {
        errno = ENOSPC;
    } else {
        // Directories below the root by their paths are never followed through a link; the
        // root itself and descriptors (/proc/self/fd) are.
        bool follow = nativePath == rootNative || std::strncmp(kernelPath, "/proc/self/fd/", 14) == 0;
        // A directory is recorded by its inode: one that cannot be told is not watched.
        if ((follow ? stat(kernelPath, &st) : lstat(kernelPath, &st)) != 0 || !S_ISDIR(st.st_mode))
            return kNoWatchRef;
        table = &TableFor(st.st_ino);
        wd = inotify_add_watch(table->fd.load(), kernelPath, inotifyMask | (follow ? 0 : IN_DONT_FOLLOW));
    }
    if (wd < 0) {
        if (errno == ENOSPC)
            SwitchToPolling();
        return kNoWatchRef;
    }
    Record(*table, wd, nativePath, st.st_ino, parent);
    if (rebuilding.load())
        addedDuringRebuild.push_back(nativePath);
    return RefOf(std::size_t(table - tables.data()), wd);
}

void ChangeWatch::Impl::Record(Table& table, int wd, const std::string& nativePath, uint64_t inode, uint64_t parent)
{
    const WatchRecords::Parent place = ParentPlace(parent);
    std::lock_guard lock(table.pathsMutex);
    if (table.records.Record(wd, place, inode, nativePath))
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
    if (ref == kNoWatchRef || ref >> 48 != serial || (ref >> 32 & 0xFFFF) != (epoch.load() & 0xFFFF))
        return false;
    table = std::size_t(ref >> 28 & 0xF);
    wd = int(ref & 0xFFFFFFF);
    return table < kTables;
}

WatchRecords::Parent ChangeWatch::Impl::ParentPlace(uint64_t ref) const
{
    std::size_t table;
    int wd;
    return Resolve(ref, table, wd) ? WatchRecords::Parent(ref) : WatchRecords::kNoParent;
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
        if (fstat(dirFd, &st) != 0)
            return kNoWatchRef;   // recorded by its inode, or not at all
        inode = st.st_ino;
    }
    auto bySlowPath = [&] {
        std::lock_guard lock(mutex);
        return AddWatchLocked(DescriptorPath(dirFd).c_str(), nativePath, parent);
    };
    const std::size_t limit = ChangeWatchLimitForTest();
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
    const WatchRecords::Parent parentPlace = ParentPlace(parent);
    bool current;
    {
        std::lock_guard lock(table->pathsMutex);
        // Descriptors replaced meanwhile, or a rebuild collecting the tables: its way instead.
        current = epoch.load() == startEpoch && !rebuilding.load();
        if (current && wd >= 0 && table->records.Record(wd, parentPlace, inode, nativePath))
            watchCount.fetch_add(1);
    }
    if (current && wd >= 0)
        return RefOf(std::size_t(table - tables.data()), wd, startEpoch);
    if (current && error != ENOSPC)
        return kNoWatchRef;
    if (!current)
        return bySlowPath();
    std::lock_guard lock(mutex);
    if (mode.load() == Mode::Inotify)
        SwitchToPolling();
    return kNoWatchRef;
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
            // Found by the worker, which lists the parents on the way: never here, under the
            // watch's lock, where a waiter may be reading.
            if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0 &&
                table.Has(ev->wd)) {
                self->pendingDirs.push_back({RefOf(tableIndex, ev->wd), ev->name});
                wake = true;
            }
        }
    }
}

void ChangeWatch::Impl::WatchNewDirectories(std::vector<PendingDirectory> created)
{
    // A parent that cannot be found (gone, or replaced by another directory) leaves its new
    // directory unwatched: the change is told already, and the rescan it brings arms them.
    if (const auto hook = ChangeWatchOptions().beforeFindingParents)
        hook();
    std::sort(created.begin(), created.end(),
              [](const PendingDirectory& a, const PendingDirectory& b) { return a.parent < b.parent; });
    DirectoryFinder finder(*this);
    for (std::size_t i = 0; i < created.size(); ++i)
        if (i == 0 || created[i].parent != created[i - 1].parent)
            finder.Want(created[i].parent);
    finder.Find([&](const DirectoryFinder::Found& dir) {
        auto [from, to] = std::equal_range(created.begin(), created.end(), PendingDirectory{dir.ref, {}},
                                           [](const PendingDirectory& a, const PendingDirectory& b) {
                                               return a.parent < b.parent;
                                           });
        for (auto it = from; it != to; ++it) {
            if (stopping.load() || mode.load() != Mode::Inotify) {
                finder.Stop();
                break;
            }
            if (!ValidNativeLeaf(it->name))
                continue;
            const int fd = OpenBeneath(dir.fd, it->name, O_RDONLY | O_DIRECTORY);
            if (fd >= 0)
                WalkNewDirectory(fd, dir.path == "/" ? "/" + it->name : dir.path + "/" + it->name, dir.ref);
        }
        return DirectoryFinder::kNoTag;
    });
}

void ChangeWatch::Impl::WalkNewDirectory(int topFd, const std::string& top, uint64_t topParent)
{
    // Watch first, then list, so nothing created meanwhile slips between the two.
    struct Next {
        std::string path;
        uint64_t parent;
    };
    std::vector<Next> stack{{top, topParent}};
    int fd = topFd;   // the first comes open
    while (!stack.empty() && !stopping.load()) {
        Next next = std::move(stack.back());
        stack.pop_back();
        const std::string& dir = next.path;
        if (fd < 0)
            fd = OpenWatched(dir);
        if (fd < 0)
            continue;
        uint64_t self;
        {
            std::lock_guard lock(mutex);
            std::string kernelPath = "/proc/self/fd/" + std::to_string(fd);
            self = AddWatchLocked(kernelPath.c_str(), dir, next.parent);
            if (self == kNoWatchRef) {
                close(fd);
                fd = -1;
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
            fd = -1;
            continue;
        }
        fd = -1;   // the listing's now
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
    if (fd >= 0)
        close(fd);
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
    // After a queue overflow: a fresh descriptor with every watch added again, each directory
    // found from the records from the top down. The old one keeps serving until the swap so
    // nothing is missed in between.
    DirectoryFinder finder(*this);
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
        finder.WantAll();
    }
    int fresh = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fresh < 0) {
        std::lock_guard lock(mutex);
        rebuilding.store(false);
        return;
    }
    // The fresh descriptor goes in as the first table when the epoch moves on.
    const uint64_t freshEpoch = epoch.load() + 1;
    WatchRecords freshRecords;
    std::size_t freshCount = 0;
    bool ranOut = false;
    // Each directory's old reference with its fresh one, for the new directories still to be
    // walked, which name their parent by the old.
    std::vector<std::pair<uint64_t, uint64_t>> renewed;
    auto add = [&](int dirFd, const std::string& path, uint64_t inode, WatchRecords::Parent parent) {
        // Through /proc: a working directory of the worker's own would stay on the drive
        // for as long as the watch lives, and keep it from being unmounted.
        const int wd = inotify_add_watch(fresh, DescriptorPath(dirFd).c_str(), inotifyMask);
        if (wd < 0) {
            if (errno == ENOSPC)
                ranOut = true;
            return kUnresolvable;
        }
        if (freshRecords.Has(wd))
            return RefOf(0, wd, freshEpoch);   // met before: it keeps its first record
        if (freshRecords.Record(wd, parent, inode, path))
            ++freshCount;
        return RefOf(0, wd, freshEpoch);
    };
    finder.Find([&](const DirectoryFinder::Found& dir) {
        // One whose descriptor does not fit a reference leaves its subdirectories whole paths.
        const bool hasParent = dir.parentTag != DirectoryFinder::kNoTag && dir.parentTag != kUnresolvable;
        const uint64_t ref =
            add(dir.fd, dir.path, dir.inode, hasParent ? WatchRecords::Parent(dir.parentTag) : WatchRecords::kNoParent);
        if (ranOut)
            finder.Stop();
        else if (ref != kUnresolvable)
            renewed.emplace_back(dir.ref, ref);
        return ref;
    });
    std::lock_guard lock(mutex);
    if (mode.load() != Mode::Inotify) {
        close(fresh);
        rebuilding.store(false);
        return;
    }
    // Armed meanwhile by their paths: kept by them.
    for (auto& p : addedDuringRebuild) {
        if (ranOut)
            break;
        const int dirFd = OpenWatched(p);
        struct stat st {};
        if (dirFd >= 0 && fstat(dirFd, &st) == 0)
            add(dirFd, p, st.st_ino, WatchRecords::kNoParent);
        if (dirFd >= 0)
            close(dirFd);
    }
    addedDuringRebuild.clear();
    if (ranOut) {
        close(fresh);
        SwitchToPolling();
        rebuilding.store(false);
        return;
    }
    DrainLocked();  // whatever the old descriptors still hold
    std::sort(renewed.begin(), renewed.end());
    std::erase_if(pendingDirs, [&](PendingDirectory& dir) {
        const auto it = std::lower_bound(renewed.begin(), renewed.end(), std::pair(dir.parent, uint64_t(0)));
        if (it == renewed.end() || it->first != dir.parent)
            return true;   // its parent is gone: the change is told, a rescan arms it
        dir.parent = it->second;
        return false;
    });
    ReplaceDescriptors(fresh, std::move(freshRecords), freshCount);
    rebuilding.store(false);
}

}  // namespace platform
