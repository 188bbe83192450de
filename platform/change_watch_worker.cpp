// A watch's own thread: it waits on the watch's descriptors, takes what the kernel queued,
// walks the new directories and rebuilds after an overflow, and wakes the waiters.
#include <pthread.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/change_watch_internal.h"

namespace platform {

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
    UnregisterSubtreeWatch(this);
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

void ChangeWatch::Impl::Drain() const
{
    std::lock_guard lock(mutex);
    DrainLocked();
}

void ChangeWatch::Impl::WorkerLoop()
{
    using Clock = std::chrono::steady_clock;
    // Finding a new directory's parent lists the parents on the way, milliseconds for one of
    // a hundred thousand entries. After a search that long, the next new directories gather
    // for as long as it took (the queue still read, changes still told at once), so that a
    // steady trickle of them keeps the worker busy at most half the time.
    constexpr auto kCheapSearch = std::chrono::milliseconds(2), kLongestGathering = std::chrono::milliseconds(50);
    Clock::time_point gatherUntil{};
    for (;;) {
        // Before every poll: the wake that asked to stop may already have been read below.
        if (stopping.load())
            return;
        std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
        bool newDirectories, rebuildDue;
        {
            std::lock_guard lock(mutex);
            for (const Table& t : tables)
                if (const int fd = t.fd.load(); fd >= 0)
                    fds.push_back({fd, POLLIN, 0});
            // A rebuild's last drain on this thread may have found new directories: no wake
            // tells of them.
            newDirectories = !pendingDirs.empty();
            rebuildDue = needRebuild;
        }
        int timeout = rebuildDue || newDirectories ? 0 : -1;
        if (const auto now = Clock::now(); !rebuildDue && newDirectories && now < gatherUntil)
            timeout = int(std::chrono::ceil<std::chrono::milliseconds>(gatherUntil - now).count());
        int n = poll(fds.data(), fds.size(), timeout);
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
            rebuild = needRebuild;
            // New directories name their parents by the current descriptors: a rebuild
            // renews them, and they are walked on the next round.
            if (!rebuild && Clock::now() >= gatherUntil)
                work.swap(pendingDirs);
        }
        if (!wasChanged && changed.load())
            NotifyWaiters();
        if (rebuild)
            Rebuild();
        if (!work.empty() && !stopping.load() && mode.load() == Mode::Inotify) {
            const auto start = Clock::now();
            WatchNewDirectories(std::move(work));
            const auto took = Clock::now() - start;
            gatherUntil = took < kCheapSearch ? Clock::time_point{} : Clock::now() + std::min<Clock::duration>(took, kLongestGathering);
        }
        if (mode.load() != Mode::Inotify)
            return;  // polling needs no thread
    }
}

}  // namespace platform
