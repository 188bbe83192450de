#pragma once
// Read-ahead for one scan: helper threads that read directory listings ahead of the
// scanner's depth-first walk. The scanner still consumes every listing in its own order, so
// the tree it builds is the one a lone walker builds; the helpers only take the waiting for
// the file system (the listing and the size query of every entry) off its path.
//
// The helpers always read the unread directory that comes first in the walk's order, so
// that what the walker needs next is read (or being read) when it gets there. Their number
// grows while listings wait for the disk: a cold cache needs many reads in flight.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/listing.h"
#include "sizes/dir_listing_job.h"
#include "sizes/scan_memory.h"

class CReadAhead {
public:
    // initial helpers to start with, up to most while listings wait for the disk; 0: the
    // walker reads everything itself.
    struct Helpers {
        int initial = 0, most = 0;
    };
    // driveLetter: whose cluster size rounds the files of the directories below the start;
    // startClusterMask (cluster size - 1) rounds those of the start directory itself.
    CReadAhead(Helpers helpers, char driveLetter, uint64_t startClusterMask);
    ~CReadAhead();  // stops and joins the helpers
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    // The job of the start directory; kept until the helpers have ended.
    CDirListingJob& MakeRoot(const std::string& path);
    // The walker's turn at a job: reads it itself if no helper has started it, waits for the
    // helper that has, and answers it read.
    // index: its place in its parent's list (0 for the start directory).
    void Acquire(CDirListingJob& job, std::size_t index);
    // For a job the walker skips (its item is gone): afterwards no helper reads it or
    // anything below it, so it may be released.
    void Settle(CDirListingJob& job, std::size_t index);
    // The scan stops: the helpers start no further listing.
    void Stop();
    bool Stopping() const { return m_stopping.load(std::memory_order_relaxed); }

    // Helpers for a new scan of the drive: TARNWELL_SCAN_HELPERS if set (a fixed number),
    // else from the cores, growing for a cold cache; fewer in flight on a spinning disk.
    static Helpers DefaultHelpers(char driveLetter = 0);

private:
    friend class CDirListingJob;
    void HelperLoop();
    void StartHelper();  // with m_lock held
    // Reads a job and, when the listing had to wait for the disk, adds a helper.
    void ReadJob(CDirListingJob& job, std::size_t index);
    // A listing counted in m_reading has been read and published.
    void ReadEnded();
    // After a job is read: queue its subdirectories for the helpers.
    void Publish(CDirListingJob& job);
    // A helper's job is read: Done, and the walker woken if it waits for this one.
    void Finish(CDirListingJob& job);
    void WaitUntilRead(CDirListingJob& job);
    // A job the helpers read was taken; wakes the helpers held back by the budget.
    void Taken(CDirListingJob& job);
    bool HasRoom() const;
    uint64_t ChildClusterMask() const;
    // The subdirectories of one read listing not yet claimed, in walk order: those of its
    // list from next on. The next one's order is the listing's and the next index. Every job
    // claimed (by a helper, or by the walker) is before next, so the walker may free it once
    // done with it; the listing itself is freed only when all its jobs are claimed.
    struct Siblings {
        CDirListingJob::Contents* listing;
        std::size_t next;
        std::pmr::string order;   // the listing's, beside it for the queue's comparisons
    };
    // The queue's order: true when a's next job comes after b's in the walk.
    static bool LaterInWalk(const Siblings& a, const Siblings& b);
    // The queue's heap, each entry's place noted in its listing; with m_lock held.
    void Place(std::size_t at);
    void SiftUp(std::size_t at);
    void SiftDown(std::size_t at);
    void RemoveAt(std::size_t at);
    // A queued job was claimed: its listing's next is past it. With m_lock held.
    void Passed(CDirListingJob& job, std::size_t index);
    // Queued -> to, by the walker; false when someone else has claimed it.
    bool Claim(CDirListingJob& job, std::size_t index, uint8_t to);
    // The first job of the queue, claimed for a helper (null when someone else has claimed
    // it), and its index; with m_lock held and the queue not empty.
    CDirListingJob* TakeFirst(std::size_t& index);

    // Every job and what it holds; goes after them.
    CScanMemory m_memory;
    const Helpers m_plan;
    const char m_driveLetter;
    const uint64_t m_startClusterMask;

    std::mutex m_lock;               // the queue, the helpers' sleep, the helper threads
    std::condition_variable m_work;  // helpers: a job is queued, or stop
    std::condition_variable m_room;  // helpers: the walker has caught up, or stop
    // Queued jobs by the listing they come from, a heap whose top holds the job that comes
    // first in the walk's order. Siblings are taken in their order, so a listing's next job
    // stays first of the whole queue until one read meanwhile puts its own children before
    // it: taking a job costs no search for the next, whatever the directory's size.
    std::vector<Siblings> m_queue;
    // Listings claimed for reading and not yet published, the start directory's from the
    // start: with none and nothing queued, every listing of the walk has been read, nothing
    // can queue another, and the helpers end while the walker still takes what they read.
    // Changed with m_lock held, but for the decrement of ReadEnded.
    std::atomic<std::size_t> m_reading{0};
    std::size_t m_idleHelpers = 0;
    bool m_stop = false;
    std::atomic<bool> m_stopping{false};

    // Jobs read by helpers that the walker has not taken yet.
    std::atomic<std::size_t> m_readAhead{0};
    std::atomic<bool> m_helpersHeld{false};

    std::mutex m_doneLock;  // only for the walker's sleep
    std::condition_variable m_done;
    std::atomic<CDirListingJob*> m_waitingFor{nullptr};

    std::vector<std::thread> m_helpers;
    std::atomic<int> m_helperCount{0};
    CDirListingJob* m_root = nullptr;
};
