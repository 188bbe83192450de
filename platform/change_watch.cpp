// The change watch's interface: a watch made, re-armed, asked and closed, and the directories
// a scanner opens noted with the watches that cover them. The backends are in
// change_watch_inotify.cpp, change_watch_polling.cpp and change_watch_fanotify.cpp; the
// watch's own thread in change_watch_worker.cpp.
#include "platform/change_watch.h"

#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/change_watch_internal.h"
#include "platform/drives.h"
#include "platform/program_paths.h"

namespace platform {

namespace {

std::mutex g_optionsMutex;
ChangeWatchTestOptions g_options;

// The test limit on watches, read for every directory a scanner notes: without the lock.
std::atomic<std::size_t> g_maxWatches{0};

// Subtree watches in inotify mode, which the scanner's directories join.
std::shared_mutex g_registryMutex;
// Pointers not owned here; the list is changed under the exclusive lock and walked under the
// shared one.
std::vector<ChangeWatch::Impl*> g_registry;
// The registry's size, kept apart so that a scanner can see without the lock that there is nothing
// to join.
std::atomic<int> g_registryCount{0};

}  // namespace

ChangeWatchTestOptions ChangeWatchOptions()
{
    std::lock_guard lock(g_optionsMutex);
    return g_options;
}

std::size_t ChangeWatchLimitForTest()
{
    return g_maxWatches.load(std::memory_order_relaxed);
}

uint64_t NextSerial()
{
    static std::atomic<uint64_t> serials{0};
    // Runs from 0 to 0xFFFD and then starts at 0 again, so 0xFFFE and 0xFFFF never come out.
    return serials.fetch_add(1) % 0xFFFE;
}

void RegisterSubtreeWatch(ChangeWatch::Impl* impl)
{
    std::unique_lock lock(g_registryMutex);
    g_registry.push_back(impl);
    g_registryCount.store(int(g_registry.size()));
}

void UnregisterSubtreeWatch(ChangeWatch::Impl* impl)
{
    // Waits for scanners inside NoteDirectoryOpened; once this returns, none of them still uses
    // the watch through the registry.
    std::unique_lock lock(g_registryMutex);
    std::erase(g_registry, impl);
    g_registryCount.store(int(g_registry.size()));
}

ChangeWatch::ChangeWatch(Impl* impl) : m_impl(impl) {}

ChangeWatch::~ChangeWatch() { delete m_impl; }

bool ChangeWatch::IsValid() const { return m_impl->mode.load() != Mode::Failed; }

// Asks without waiting for a change. Once set, `changed` stays set until
// FindNextChangeNotification clears it, so a watch already signaled skips the work below.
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
            // Which events arrived does not matter: whatever can be read counts as a change. The
            // loop ends at the first read that gives nothing or fails.
            while (read(w.fanotifyFd, buffer, sizeof buffer) > 0)
                w.SetChanged();
        }
        break;
    case Mode::Polling: {
        if (w.changed.load())
            break;
        std::lock_guard lock(w.mutex);
        // The stored snapshot is only compared, not replaced; re-arming sets a new one under the
        // same lock.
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

// Returns a handle even on failure, never null, so callers must ask IsValid. Subtree watches of a
// whole filesystem try fanotify first; everything else, or a failed fanotify start, goes to
// StartInotify.
ChangeHandle FindFirstChangeNotificationA(std::string_view programPath, bool watchSubtree, uint32_t filter)
{
    auto* impl = new ChangeWatch::Impl;
    impl->rootProgram = std::string(programPath);
    // With the final backslash the prefix test in NoteDirectoryOpened stops at a whole name:
    // "C:\DATA\" does not cover "C:\DATA2\".
    if (!impl->rootProgram.empty() && impl->rootProgram.back() != '\\')
        impl->rootProgram += '\\';
    impl->subtree = watchSubtree;
    // Set whatever the filter says: the watched directory's own deletion or move must be reported
    // too, and entries already unlinked should raise no more events.
    uint32_t mask = IN_ONLYDIR | IN_EXCL_UNLINK | IN_DELETE_SELF | IN_MOVE_SELF;
    // Either name flag asks for the same four events, so file and directory names are not told
    // apart in the mask.
    if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME))
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (filter & FILE_NOTIFY_CHANGE_SIZE)
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    impl->inotifyMask = mask;

    auto* handle = new ChangeWatch(impl);
    ChangeWatchTestOptions options = ChangeWatchOptions();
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
        // The exchange leaves -1 behind, so a descriptor number the system may since have given to
        // another file is not closed again from here.
        if (const int fd = impl->tables[0].fd.exchange(-1); fd >= 0)
            close(fd);
    }
    return handle;
}

// Re-arms the watch: what happened up to now is discarded and only later changes signal. False for
// a null or failed handle.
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
        // Cleared after draining, since draining can itself set the flag.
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
        // The new snapshot and the cleared flag change under one lock, so IsSignaled never
        // compares against a half-replaced snapshot.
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
    // Frees the watch with its Impl; the handle must not be used afterwards.
    delete handle;
    return true;
}

// Offers a directory a scanner has open to each inotify watch whose root covers it. Returns the
// first real reference a watch gives, or kNoWatchRef when there is none.
uint64_t NoteDirectoryOpened(int dirFd, std::string_view programDirPath, uint64_t inode, uint64_t parent)
{
    uint64_t noted = kNoWatchRef;
    if (g_registryCount.load(std::memory_order_relaxed) == 0 || dirFd < 0)
        return noted;
    // Shared, so scanners do not hold each other up; kept through AddDirectory so that no watch
    // can leave the registry while it is in use.
    std::shared_lock lock(g_registryMutex);
    for (ChangeWatch::Impl* w : g_registry) {
        const std::string& root = w->rootProgram;
        // An exact, case-sensitive prefix test. The root ends with a backslash, so the root
        // directory itself matches only when its path is passed with one.
        if (programDirPath.size() < root.size() || programDirPath.compare(0, root.size(), root) != 0)
            continue;
        if (w->mode.load() != ChangeWatch::Mode::Inotify)
            continue;
        std::string native;
        // Builds the path from the watch's own native root; only when that fails is the full
        // program path resolved, and if that fails too this watch is passed over.
        if (!NativePathBelow(w->rootNative, programDirPath.substr(root.size()), native)) {
            auto converted = ResolveNativePath(programDirPath, false);
            if (!converted)
                continue;
            native = std::move(*converted);
        }
        // The root "/" keeps its slash, as removing it would leave an empty path.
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
    // Called after the lock is let go, so a thread it wakes does not run straight into a mutex
    // still held here.
    w.Wake();
}

std::vector<std::string> WatchedPathsForTest(ChangeWatch* handle)
{
    ChangeWatch::Impl& w = *handle->m_impl;
    DirectoryFinder finder(w);
    {
        std::lock_guard lock(w.mutex);
        // Only the choice of directories needs the lock; the search below runs without it.
        finder.WantAll();
    }
    std::vector<std::string> paths;
    finder.Find([&](const DirectoryFinder::Found& dir) {
        paths.push_back(dir.path);
        return DirectoryFinder::kNoTag;
    });
    // Sorted so that the result does not depend on the order in which directories were found.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void SetChangeWatchOptionsForTest(const ChangeWatchTestOptions& options)
{
    std::lock_guard lock(g_optionsMutex);
    g_options = options;
    // Copied under the same lock as the options, so two concurrent calls cannot leave one's limit
    // beside the other's options.
    g_maxWatches.store(options.maxWatches);
}

}  // namespace platform
