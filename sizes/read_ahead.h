#pragma once
// Read-ahead for one scan: helper threads that read directory listings ahead of the
// scanner's depth-first walk. The scanner still consumes every listing in its own order, so
// the tree it builds is the one a lone walker builds; the helpers only take the waiting for
// the file system (the listing and the size query of every entry) off its path.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/listing.h"

// One directory's listing, read once by whoever gets to it first.
class CDirListingJob {
public:
    struct Entry {
        uint32_t nameOffset, nameLength;
        uint32_t attributes, linkCount;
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
    std::string_view EntryName(const Entry& e) const
    {
        return std::string_view(m_names).substr(e.nameOffset, e.nameLength);
    }
    bool Opened() const { return m_listing.IsOpen(); }
    const std::vector<Entry>& Entries() const { return m_entries; }
    // The jobs of the subdirectories, in listing order.
    std::vector<std::shared_ptr<CDirListingJob>>& Children() { return m_children; }
    // Frees the listing once its whole subtree has been consumed.
    void Release();

private:
    friend class CReadAhead;
    enum State { kQueued, kReading, kDone };

    // Opens (relative to the parent's listing; the start directory by its path), tells the
    // change watch, reads every entry except "." and "..".
    void Read();

    CDirListingJob* m_parent;  // outlives this job's reading
    std::string m_path;        // program path, ending with a backslash
    std::size_t m_nameLength;
    State m_state = kQueued;   // guarded by the read-ahead's lock
    bool m_byHelper = false;   // likewise
    platform::DirectoryListing m_listing;
    std::vector<Entry> m_entries;
    std::string m_names;
    std::vector<std::shared_ptr<CDirListingJob>> m_children;
};

class CReadAhead {
public:
    // helpers 0: the walker reads everything itself.
    explicit CReadAhead(int helpers);
    ~CReadAhead();  // stops and joins the helpers
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    // The job of the start directory; kept until the helpers have ended.
    CDirListingJob& MakeRoot(const std::string& path);
    // The walker's turn at a job: reads it itself if no helper has started it, waits for the
    // helper that has, and answers it read.
    void Acquire(CDirListingJob& job);
    // For a job the walker skips (its item is gone, or the scan stops): afterwards no helper
    // reads it or anything below it, so it may be released.
    void Settle(CDirListingJob& job);

    // Number of helpers for a new scan: TARNWELL_SCAN_HELPERS if set, else the default.
    static int DefaultHelpers();
    static void SetHelpersForTest(int helpers);  // -1: the default again

private:
    void HelperLoop();
    // After a job is read: queue its subdirectories (first child on top) for the helpers.
    void Publish(CDirListingJob& job);
    // Under m_lock: the walker waits until job is read.
    void WaitUntilRead(std::unique_lock<std::mutex>& guard, CDirListingJob& job);
    // Under m_lock: a job the helpers read was taken; wakes a helper held back by the budget.
    void Taken(CDirListingJob& job);

    std::mutex m_lock;
    std::condition_variable m_work;  // helpers: a job is queued, or stop
    std::condition_variable m_done;  // walker: a job it waits for is read
    std::vector<std::shared_ptr<CDirListingJob>> m_stack;
    std::size_t m_readAhead = 0;  // jobs read by helpers the walker has not taken yet
    std::size_t m_idleHelpers = 0;
    bool m_walkerWaiting = false;
    bool m_stop = false;
    std::vector<std::thread> m_helpers;
    std::shared_ptr<CDirListingJob> m_root;
};
