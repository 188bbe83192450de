// The inotify backend: one watch per directory, spread over a few descriptors by inode, each
// directory recorded by its name beside its parent's record; new directories are watched as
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
#include <unordered_map>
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
        return kNoWatchRef;
    }
    Record(*table, wd, nativePath, parent);
    if (rebuilding.load())
        addedDuringRebuild.push_back(nativePath);
    return RefOf(std::size_t(table - tables.data()), wd);
}

void ChangeWatch::Impl::Record(Table& table, int wd, const std::string& nativePath, uint64_t parent)
{
    const WatchRecords::Parent place = ParentPlace(parent);
    std::lock_guard lock(table.pathsMutex);
    if (table.records.Record(wd, place, nativePath))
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
        ref = (ref & ~uint64_t(0xFFFFFFFF)) | place.parent;   // the same watch and descriptors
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
        if (current && wd >= 0 && table->records.Record(wd, parentPlace, nativePath))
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
            if (self == kNoWatchRef) {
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
    // Where each directory is in the fresh records, which its subdirectories name as their parent.
    std::unordered_map<std::string, WatchRecords::Parent> freshPlaces;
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
        WatchRecords::Parent parent = WatchRecords::kNoParent;
        if (path != rootNative)
            if (const std::size_t slash = path.rfind('/'); slash != std::string::npos)
                if (auto it = freshPlaces.find(path.substr(0, std::max<std::size_t>(slash, 1))); it != freshPlaces.end())
                    parent = it->second;
        if (freshRecords.Record(wd, parent, path))
            ++freshCount;
        // One whose descriptor does not fit a reference leaves its subdirectories whole paths.
        const uint64_t ref = RefOf(0, wd, freshEpoch);
        freshPlaces[path] = ref == kUnresolvable ? WatchRecords::kNoParent : WatchRecords::Parent(ref);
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

}  // namespace platform
