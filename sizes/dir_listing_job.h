#pragma once
// One directory's listing as a scan reads it ahead of its walk.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "platform/listing.h"
#include "sizes/scan_memory.h"

class CReadAhead;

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

    // Made in the scan's memory with its name beside it; inode: see m_inode. The start
    // directory's name is its program path. Where a job is used, its place among the parent's
    // subdirectories (its index) is known from the parent's list; the job keeps none.
    static CDirListingJob* Make(CScanMemory& memory, CDirListingJob* parent, std::string_view name,
                                uint64_t inode = 0);
    // Frees a job Make answered, with its listing and every job still below it.
    static void Free(CScanMemory& memory, CDirListingJob* job);
    ~CDirListingJob();
    CDirListingJob(const CDirListingJob&) = delete;
    CDirListingJob& operator=(const CDirListingJob&) = delete;

    std::string_view Name() const { return std::string_view(reinterpret_cast<const char*>(this + 1), m_nameLength); }
    // Appends the names below ancestor down to this directory, each ending with a backslash;
    // without one, the program path from the start directory's.
    void AppendPath(std::string& out, const CDirListingJob* ancestor = nullptr) const;
    // What a read job holds (the walker's, once it has acquired the job).
    // The files with one link, each rounded up to whole clusters with the cluster size the
    // drive had when the listing was read.
    uint64_t SingleLinkBytes() const { return m_contents ? m_contents->singleLinkBytes : m_leafBytes; }
    // That cluster size - 1, for rounding the files with several links (0 without them).
    uint64_t ClusterMask() const { return m_contents ? m_contents->clusterMask : 0; }
    // Each owned by the list, or null once freed.
    using Jobs = std::pmr::vector<CDirListingJob*>;
    const std::pmr::vector<LinkedFile>& LinkedFiles() const;
    // The jobs of the subdirectories, in listing order.
    const Jobs& Children() const;
    // Frees the listing and what it holds once its whole subtree has been consumed.
    void Release();
    // Frees a subdirectory's job once the walk is done with it (no helper refers to a job
    // that has been claimed). The walk frees them in their order: a long list gives back the
    // pages of those it has passed.
    void FreeChild(std::size_t index);

    // How many directory descriptors all scans of the process may hold open; beyond it a
    // listing lets its descriptor go at once and its subdirectories open it again by name.
    static void SetDescriptorBudget(std::size_t budget);

private:
    friend class CReadAhead;
    enum State : uint8_t { kQueued, kReading, kDone };
    static constexpr std::size_t kNotQueued = ~std::size_t(0);

    // Opens (beneath the parent; the start directory by its path), tells the change watch,
    // reads every entry except "." and "..", makes the subdirectories' jobs.
    void Read(CReadAhead& scan, std::size_t index);
    bool OpenListing(CReadAhead& scan, platform::DirectoryListing& listing);
    // The parent gave up its descriptor: open it again below the nearest ancestor that holds
    // one (or from the start directory's path), checking that it is the same directory.
    bool OpenThroughAncestor(platform::DirectoryListing& listing, bool& outOfDescriptors);
    // m_dir is open while subdirectories remain to be opened beneath it: m_dirUsers counts
    // them and those who borrow it for a moment (Borrow); the last one closes it.
    bool Borrow();
    void GiveBack();
    void CloseDirectory();

    CDirListingJob(CDirListingJob* parent, std::size_t nameLength, uint64_t inode)
        : m_parent(parent), m_inode(inode), m_nameLength(static_cast<uint32_t>(nameLength))
    {
    }
    // The Contents of the listing being read, made at its first subdirectory or file with
    // several links.
    struct Contents;
    Contents& MakeContents(CScanMemory& memory, uint64_t clusterMask, uint64_t watchRef);
    // Where the listing's lists are, the scan memory its Contents was made in.
    CScanMemory& Memory() const;
    static std::size_t BytesFor(std::size_t nameLength) { return sizeof(CDirListingJob) + nameLength; }

    CDirListingJob* m_parent;  // with its ancestors, outlives this job's reading
    union {
        uint64_t m_inode;      // until read: as the parent's listing gave it, zero when not known
        uint64_t m_leafBytes;  // read without Contents: SingleLinkBytes()
    };
    uint32_t m_nameLength;     // the name follows the job
    // Queued -> Reading by whoever claims it, Reading -> Done by that reader; what the reader
    // wrote is the walker's once it sees Done.
    std::atomic<uint8_t> m_state{kQueued};
    bool m_byHelper = false;     // set by a helper before Done, cleared by the walker
    bool m_closedEarly = false;  // descriptor given up at once (budget): children re-open
    // What only a directory with subdirectories needs, for opening them and for the helpers'
    // queue: most directories have none, and thousands of them wait read ahead at a time.
    struct Beneath {
        explicit Beneath(const std::pmr::polymorphic_allocator<>& memory) : order(memory) {}
        platform::DirectoryListing dir;
        std::atomic<std::size_t> dirUsers{0};
        platform::DirIdentity identity;  // kept when closed early
        // The walk's order (only the helpers' queue needs it): the indices of the
        // subdirectories from the start directory down to this one, four bytes each, most
        // significant first; a smaller string comes first.
        std::pmr::string order;
    };
    // What reading the listing gave, made by its reader: a directory of 100,000 subdirectories
    // holds as many jobs not read yet, which need none of it, and as many read ahead at a time
    // that have neither subdirectories nor files with several links, which need only the
    // bytes of their files (m_leafBytes; m_contents stays null).
    struct Contents {
        explicit Contents(const std::pmr::polymorphic_allocator<>& memory) : linkedFiles(memory), children(memory) {}
        uint64_t clusterMask = 0;
        uint64_t singleLinkBytes = 0;
        std::pmr::vector<LinkedFile> linkedFiles;
        Jobs children;
        Beneath* beneath = nullptr;         // with children
        uint64_t watchRef = ~uint64_t(0);   // what the change watch answered for it
        // Its place in the helpers' queue while subdirectories wait there to be taken.
        std::size_t queuedAt = kNotQueued;
    };
    Contents* m_contents = nullptr;
};
