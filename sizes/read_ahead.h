#pragma once
// Read-ahead for one scan: helper threads that read directory listings ahead of the
// scanner's depth-first walk. The scanner still consumes every listing in its own order, so
// the tree it builds is the one a lone walker builds; the helpers only take the waiting for
// the file system (the listing and the size query of every entry) off its path.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/listing.h"

// One directory's listing, read once by whoever gets to it first. What the walker needs of
// it is small: the subdirectories, the files with several links (which it must check against
// the scan's set, in listing order) and the sum of all other files.
class CDirListingJob {
public:
    // A file with several links, listed after subdirectoriesBefore of the subdirectories.
    struct LinkedFile {
        std::size_t subdirectoriesBefore;
        uint64_t size, device, inode;
    };

    CDirListingJob(CDirListingJob* parent, std::string path, std::size_t nameLength)
        : m_parent(parent), m_path(std::move(path)), m_nameLength(nameLength)
    {
    }

    const std::string& Path() const { return m_path; }
    std::string_view Name() const
    {
        return std::string_view(m_path).substr(m_path.size() - 1 - m_nameLength, m_nameLength);
    }
    bool Opened() const { return m_listing.IsOpen(); }
    // The files with one link, each rounded up to whole clusters.
    uint64_t SingleLinkBytes() const { return m_singleLinkBytes; }
    const std::vector<LinkedFile>& LinkedFiles() const { return m_linkedFiles; }
    // The jobs of the subdirectories, in listing order.
    std::vector<std::shared_ptr<CDirListingJob>>& Children() { return m_children; }
    // Frees the listing once its whole subtree has been consumed.
    void Release();

private:
    friend class CReadAhead;
    enum State : int { kQueued, kReading, kDone };

    // Opens (relative to the parent's listing; the start directory by its path), tells the
    // change watch, reads every entry except "." and "..", makes the subdirectories' jobs.
    void Read(uint64_t clusterMask);

    CDirListingJob* m_parent;  // outlives this job's reading
    std::string m_path;        // program path, ending with a backslash
    std::size_t m_nameLength;
    // Queued -> Reading by whoever claims it, Reading -> Done by that reader; what the reader
    // wrote is the walker's once it sees Done.
    std::atomic<int> m_state{kQueued};
    bool m_byHelper = false;  // set by a helper before Done, cleared by the walker
    bool m_countedOpen = false;  // likewise: its descriptor counts against the helpers
    platform::DirectoryListing m_listing;
    uint64_t m_singleLinkBytes = 0;
    std::vector<LinkedFile> m_linkedFiles;
    std::vector<std::shared_ptr<CDirListingJob>> m_children;
};

class CReadAhead {
public:
    // helpers 0: the walker reads everything itself. clusterMask: cluster size - 1 of the
    // scanned drive, for the sums of the files.
    CReadAhead(int helpers, uint64_t clusterMask);
    ~CReadAhead();  // stops and joins the helpers
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    uint64_t ClusterMask() const { return m_clusterMask; }
    // The job of the start directory; kept until the helpers have ended.
    CDirListingJob& MakeRoot(const std::string& path);
    // The walker's turn at a job: reads it itself if no helper has started it, waits for the
    // helper that has, and answers it read.
    void Acquire(CDirListingJob& job);
    // For a job the walker skips (its item is gone, or the scan stops): afterwards no helper
    // reads it or anything below it, so it may be released.
    void Settle(CDirListingJob& job);

    // Number of helpers for a new scan of the drive: TARNWELL_SCAN_HELPERS if set, else none
    // on a rotational disk (parallel reads make it seek) and up to four elsewhere.
    static int DefaultHelpers(char driveLetter = 0);
    static void SetHelpersForTest(int helpers);  // -1: the default again

private:
    void HelperLoop();
    // After a job is read: queue its subdirectories (first child on top) for the helpers.
    void Publish(CDirListingJob& job);
    // A helper's job is read: Done, and the walker woken if it waits for this one.
    void Finish(CDirListingJob& job);
    void WaitUntilRead(CDirListingJob& job);
    // A job the helpers read was taken; wakes the helpers held back by the budget.
    void Taken(CDirListingJob& job);

    const uint64_t m_clusterMask;

    std::mutex m_lock;               // the stack and the helpers' sleep
    std::condition_variable m_work;  // helpers: a job is queued, or stop
    std::condition_variable m_room;  // helpers: the walker has caught up, or stop
    std::vector<std::shared_ptr<CDirListingJob>> m_stack;
    std::size_t m_idleHelpers = 0;
    bool m_stop = false;
    // Below both low marks: held-back helpers may go on.
    bool HasRoom() const;

    // Jobs read by helpers the walker has not taken yet (memory), and those of them that
    // keep their descriptor open.
    std::atomic<std::size_t> m_readAhead{0};
    std::atomic<std::size_t> m_openAhead{0};
    std::atomic<bool> m_helpersHeld{false};

    std::mutex m_doneLock;  // only for the walker's sleep
    std::condition_variable m_done;
    std::atomic<CDirListingJob*> m_waitingFor{nullptr};

    std::vector<std::thread> m_helpers;
    std::shared_ptr<CDirListingJob> m_root;
};
