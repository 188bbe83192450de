#pragma once
// What the change watch's files share: a watch's state (ChangeWatch::Impl) with the helpers of
// its backends (inotify tables, polling snapshots, the fanotify mark), and the test seams.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/change_watch.h"
#include "platform/change_watch_records.h"

namespace platform {

// Test seams.
struct ChangeWatchTestOptions {
    bool failSetUp = false;          // every new watch fails
    std::size_t maxWatches = 0;      // inotify runs out (ENOSPC) after this many; unlimited when zero
    bool allowFanotify = true;       // unset, root uses inotify as well
    int maxExtraTables = -1;         // what all watches may open beside their first; unlimited when negative
    // Run by the worker each time new directories wait for their parents to be found.
    std::function<void()> beforeFindingParents = {};
};
void SetChangeWatchOptionsForTest(const ChangeWatchTestOptions& options);
// Every watch added again on fresh descriptors, as after the kernel's queue overflowed.
void RebuildChangeWatchForTest(ChangeWatch* handle);
// The paths of the watched directories as their records find them, sorted.
std::vector<std::string> WatchedPathsForTest(ChangeWatch* handle);

// The options tests set (change_watch.cpp); the watch limit is read without a lock, for every
// directory a scanner notes.
ChangeWatchTestOptions ChangeWatchOptions();
std::size_t ChangeWatchLimitForTest();

// What polling compares: the times of the root and its subdirectories and, when the drive is a
// whole filesystem, its free space figures (for a folder of a larger filesystem they move with
// everything else on it). A rename deeper down goes unseen.
struct PollSnapshot {
    uint64_t freeBlocks = 0, availBlocks = 0, freeFiles = 0;
    std::vector<std::pair<uint64_t, int64_t>> dirTimes;  // inode, mtime in ns
    bool operator==(const PollSnapshot&) const = default;
};
// The snapshot of a watched root (change_watch_polling.cpp).
PollSnapshot TakeSnapshot(const std::string& root, bool wholeFilesystem);

// True when root is the root of its filesystem (change_watch_fanotify.cpp).
bool IsFilesystemRoot(const std::string& root);

// Descriptors a watch's directories are spread over, by inode: the kernel adds the watches of
// one descriptor one at a time, and a dozen threads arming through one spent their time
// waiting for each other.
constexpr std::size_t kTables = 8;

// A reference that resolves to nothing (a directory whose watch descriptor does not fit one).
constexpr uint64_t kUnresolvable = 0xFFFEull << 48;
// Tells the watches' references apart; never kUnresolvable's nor all ones (kNoWatchRef)
// (change_watch.cpp).
uint64_t NextSerial();

// The subtree watches in inotify mode that the scanner's directories join (change_watch.cpp).
void RegisterSubtreeWatch(ChangeWatch::Impl* impl);
void UnregisterSubtreeWatch(ChangeWatch::Impl* impl);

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
    // New directories to watch and walk: their parent's reference and their name.
    struct PendingDirectory {
        uint64_t parent = kNoWatchRef;
        std::string name;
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
    // The directory's reference (see RefOf), kNoWatchRef when it is not watched.
    uint64_t AddWatchLocked(const char* kernelPath, const std::string& nativePath, uint64_t parent);
    // From the scanner's threads, through the directory's open descriptor (inode 0: not
    // known): outside mutex.
    uint64_t AddDirectory(int dirFd, std::string nativePath, uint64_t inode, uint64_t parent);
    void Record(Table& table, int wd, const std::string& nativePath, uint64_t inode, uint64_t parent);
    // A watched directory's reference, which its subdirectories' records name as their parent:
    // the watch, the descriptors' epoch, the table and the watch descriptor. One that resolves
    // to nothing where a descriptor does not fit (its subdirectories keep whole paths).
    uint64_t RefOf(std::size_t table, int wd, uint64_t atEpoch) const;
    uint64_t RefOf(std::size_t table, int wd) const { return RefOf(table, wd, epoch.load()); }
    // A reference of this watch and its current descriptors: its table and descriptor.
    bool Resolve(uint64_t ref, std::size_t& table, int& wd) const;
    // What the records keep of such a reference (its low half: the table and the
    // descriptor), kNoParent for any other.
    WatchRecords::Parent ParentPlace(uint64_t ref) const;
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
    // New directories by their parents, each parent found once (outside mutex).
    void WatchNewDirectories(std::vector<PendingDirectory> created);
    // Watches and walks a new directory, open as fd (which it closes), and all below it.
    void WalkNewDirectory(int fd, const std::string& nativePath, uint64_t parent);
    // A watched directory opened from the root without following a link on the way; -1 if
    // its path no longer leads to a directory that way.
    int OpenWatched(const std::string& nativePath) const;
    void Rebuild();
    void SetChanged() const;
};

// Watched directories found again from their records, from the top down. A record names a
// directory's parent and inode: its name is found by listing the parent and matching the
// inode, and each directory on the way is listed once for all of the wanted ones below it.
// Nothing is kept once it is done.
class DirectoryFinder {
public:
    static constexpr uint64_t kNoTag = ~uint64_t(0);
    struct Found {
        uint64_t ref;               // the directory's reference
        const std::string& path;    // its native path
        int fd;                     // open, checked to be the recorded directory; the finder closes it
        uint64_t inode;
        uint64_t parentTag;         // what the parent's call answered; kNoTag for a directory kept by whole path
    };
    // Called for each directory found; what it answers goes to its subdirectories' calls.
    using OnFound = std::function<uint64_t(const Found&)>;

    explicit DirectoryFinder(ChangeWatch::Impl& watch) : m_watch(watch) {}
    // The directory of one of the watch's current references, with those on its way up.
    // Takes the tables' locks one at a time.
    void Want(uint64_t ref);
    // Every recorded directory (under the watch's mutex).
    void WantAll();
    // A directory not found (gone, replaced, or one on its way gone) is passed over with all
    // below it, and so is one whose inode, beyond 32 bits, shares its recorded half with
    // another entry of its parent.
    void Find(const OnFound& onFound);
    // No further directories after the current call.
    void Stop() { m_stopped = true; }

private:
    static constexpr uint32_t kNotTop = ~uint32_t(0);
    struct Node {
        uint32_t parent;   // WatchRecords::kNoParent for a directory kept by whole path
        uint32_t inode;    // its key
        uint32_t place;    // the low half of its reference
        uint32_t top;      // its whole path's index in m_tops, kNotTop with a parent
        bool wholeInode;   // the key is all of its inode
    };
    struct Pending {
        std::size_t node;
        std::string path;
        uint64_t tag;
    };
    // Heterogeneous orders for the searches of the sorted nodes.
    struct ByParent;
    struct ByInode;
    void Gather(uint32_t place, const WatchRecords::Place& at);
    // The wanted subdirectories of nodes[node], found in its open directory fd.
    void Descend(std::size_t node, const std::string& path, int fd, uint64_t tag, const OnFound& onFound);
    bool Stopped() const;

    ChangeWatch::Impl& m_watch;
    uint64_t m_high = 0;   // what the watch's current references share
    std::vector<Node> m_nodes;
    std::vector<std::string> m_tops;
    std::unordered_set<uint32_t> m_seen;
    std::vector<Pending> m_pending;
    std::vector<char> m_buffer;
    bool m_stopped = false;
};

}  // namespace platform
