#include "sizes/read_ahead.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "platform/change_watch.h"
#include "platform/disk_kind.h"
#include "platform/scan_limits.h"
#include "sizes/drive_info.h"

namespace {

// Listings read ahead and not yet taken hold their small results (and, while subdirectories
// remain to be opened beneath them, a descriptor): bounded for memory. Held-back helpers
// start again when the walker has caught up to the low mark, not at every listing it takes.
constexpr std::size_t kMaxReadAhead = 16384;
constexpr std::size_t kLowReadAhead = 12288;
// Jobs a helper takes at once while this many read ahead wait for the walker.
constexpr std::size_t kBatch = 8;
constexpr std::size_t kBatchAhead = 256;

// Most helpers: a cold cache wants dozens of reads in flight; a spinning disk seeks between
// them, so it gets a few, enough for its queue to order them.
constexpr int kMostHelpers = 64;
constexpr int kMostHelpersSpinning = 8;
constexpr int kFirstHelpers = 16;

// No listing that waited for the disk ends sooner than this.
constexpr std::chrono::microseconds kNoDiskWait{50};

std::atomic<int> g_helpersForTest{-1};
std::atomic<long> g_budgetForTest{-1};

// Directory descriptors that all scans of the process hold open, and how many they may.
std::atomic<std::size_t> g_openDirectories{0};
std::atomic<std::size_t> g_descriptorBudget{4096};

void AppendOrder(std::pmr::string& order, std::size_t index)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        order.push_back(static_cast<char>((index >> shift) & 0xFF));
}

}  // namespace

CDirListingJob::~CDirListingJob()
{
    Release();
}

void CDirListingJob::CloseDirectory()
{
    if (m_contents && m_contents->dir.IsOpen()) {
        m_contents->dir.Close();
        g_openDirectories.fetch_sub(1, std::memory_order_relaxed);
    }
}

bool CDirListingJob::Borrow()
{
    if (m_closedEarly)
        return false;
    std::size_t users = m_contents->dirUsers.load();
    while (users > 0)
        if (m_contents->dirUsers.compare_exchange_weak(users, users + 1))
            return true;
    return false;
}

void CDirListingJob::GiveBack()
{
    if (!m_closedEarly && m_contents->dirUsers.fetch_sub(1) == 1)
        CloseDirectory();
}

bool CDirListingJob::OpenThroughAncestor(platform::DirectoryListing& listing, bool& outOfDescriptors)
{
    CDirListingJob& parent = *m_parent;
    // The parent's path below the nearest level that still holds its descriptor (else below
    // the start directory, opened again by its path).
    CDirListingJob* level = &parent;
    CDirListingJob* holder = nullptr;
    while (level->m_parent) {
        if (level->m_parent->Borrow()) {
            holder = level->m_parent;
            break;
        }
        level = level->m_parent;
    }
    const CDirListingJob& from = holder ? *holder : *level;
    platform::DirectoryListing parentDir;
    bool found;
    if (holder) {
        found = parentDir.OpenBelow(holder->m_contents->dir, std::string_view(parent.m_path).substr(from.m_path.size()),
                                    parent.m_contents->identity);
        outOfDescriptors = parentDir.Failure() == platform::ListingFailure::OutOfDescriptors;
        holder->GiveBack();
    } else if (&from == &parent) {
        found = parentDir.Open(parent.m_path) && parentDir.Identity() == parent.m_contents->identity;
        outOfDescriptors = parentDir.Failure() == platform::ListingFailure::OutOfDescriptors;
    } else {
        platform::DirectoryListing top;
        found = top.Open(from.m_path) &&
                parentDir.OpenBelow(top, std::string_view(parent.m_path).substr(from.m_path.size()),
                                    parent.m_contents->identity);
        outOfDescriptors = top.Failure() == platform::ListingFailure::OutOfDescriptors ||
                           parentDir.Failure() == platform::ListingFailure::OutOfDescriptors;
    }
    if (!found)
        return false;
    const bool opened = listing.OpenChild(parentDir, Name());
    outOfDescriptors = listing.Failure() == platform::ListingFailure::OutOfDescriptors;
    return opened;
}

bool CDirListingJob::OpenListing(CReadAhead& scan, platform::DirectoryListing& listing)
{
    for (;;) {
        bool outOfDescriptors = false;
        bool opened;
        if (!m_parent) {
            opened = listing.Open(m_path);
            outOfDescriptors = listing.Failure() == platform::ListingFailure::OutOfDescriptors;
        } else if (!m_parent->m_closedEarly) {
            opened = listing.OpenChild(m_parent->m_contents->dir, Name());
            outOfDescriptors = listing.Failure() == platform::ListingFailure::OutOfDescriptors;
        } else {
            opened = OpenThroughAncestor(listing, outOfDescriptors);
        }
        if (opened || !outOfDescriptors || scan.Stopping())
            return opened;
        // Never "cannot be listed" for want of descriptors: hold fewer, wait for some.
        std::size_t budget = g_descriptorBudget.load();
        const std::size_t lower = std::max<std::size_t>(8, g_openDirectories.load() / 2);
        while (lower < budget && !g_descriptorBudget.compare_exchange_weak(budget, lower)) {
        }
        platform::SleepMilliseconds(1);
    }
}

void CDirListingJob::Read(CReadAhead& scan)
{
    m_contents = std::pmr::polymorphic_allocator<>(m_path.get_allocator()).new_object<Contents>(m_path.get_allocator());
    m_contents->clusterMask = m_parent ? scan.ChildClusterMask() : scan.m_startClusterMask;
    platform::DirectoryListing listing;
    const bool opened = OpenListing(scan, listing);
    if (m_parent)
        m_parent->GiveBack();  // one subdirectory fewer to open beneath it
    if (!opened)
        return;
    m_opened = true;
    g_openDirectories.fetch_add(1, std::memory_order_relaxed);
    m_contents->watchRef = platform::NoteDirectoryOpened(
        listing.Fd(), m_path, m_inode, m_parent ? m_parent->m_contents->watchRef : platform::kNoWatchRef);
    const uint64_t clusterMask = m_contents->clusterMask;
    const bool withHelpers = scan.m_plan.most > 0;
    if (withHelpers && m_parent) {
        m_contents->order = m_parent->m_contents->order;
        AppendOrder(m_contents->order, m_index);
    }
    uint64_t singleLinkBytes = 0;
    platform::DirEntry e;
    while (listing.Next(e)) {
        if (e.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
            if (e.name == "." || e.name == "..")
                continue;
            const auto memory = m_path.get_allocator();
            std::pmr::string path(memory);
            path.reserve(m_path.size() + e.name.size() + 1);
            path.append(m_path).append(e.name).push_back('\\');
            m_contents->children.push_back(std::allocate_shared<CDirListingJob>(
                std::pmr::polymorphic_allocator<CDirListingJob>(memory), this, std::move(path), e.name.size(),
                m_contents->children.size(), e.inode));
        } else if (e.linkCount > 1 && e.inode != 0) {
            m_contents->linkedFiles.push_back({m_contents->children.size(), e.size, e.device, e.inode});
        } else {
            singleLinkBytes += (e.size + clusterMask) & ~clusterMask;
        }
    }
    m_contents->singleLinkBytes = singleLinkBytes;
    if (m_contents->children.empty()) {
        listing.Close();  // nothing will be opened beneath it
        g_openDirectories.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    // Beyond the budget the descriptor goes at once; the subdirectories find this directory
    // again by name, so that depth costs no descriptor per level.
    if (g_openDirectories.load(std::memory_order_relaxed) > g_descriptorBudget.load(std::memory_order_relaxed) &&
        !((m_contents->identity = listing.Identity()) == platform::DirIdentity{})) {
        listing.Close();
        g_openDirectories.fetch_sub(1, std::memory_order_relaxed);
        m_closedEarly = true;
        return;
    }
    m_contents->dirUsers.store(m_contents->children.size());
    m_contents->dir = std::move(listing);
}

void CDirListingJob::Release()
{
    if (!m_contents)
        return;
    CloseDirectory();
    std::pmr::polymorphic_allocator<>(m_path.get_allocator()).delete_object(m_contents);
    m_contents = nullptr;
}

bool CReadAhead::LaterInWalk(const Siblings& a, const Siblings& b)
{
    // The two next orders, each its listing's order and four bytes of its index, compared
    // as strings without making them.
    const auto byteOf = [](const Siblings& s, std::size_t i) -> unsigned char {
        if (i < s.order.size())
            return static_cast<unsigned char>(s.order[i]);
        return static_cast<unsigned char>(s.next >> (8 * (3 - (i - s.order.size()))));
    };
    const std::size_t lengthA = a.order.size() + 4, lengthB = b.order.size() + 4;
    for (std::size_t i = 0; i < lengthA && i < lengthB; ++i)
        if (const unsigned char ca = byteOf(a, i), cb = byteOf(b, i); ca != cb)
            return ca > cb;
    return lengthA > lengthB;
}

std::shared_ptr<CDirListingJob> CReadAhead::TakeFirst()
{
    Siblings& top = m_queue.front();
    std::shared_ptr<CDirListingJob> job = std::move(top.jobs[top.next++]);
    if (top.next == top.jobs.size()) {
        std::pop_heap(m_queue.begin(), m_queue.end(), LaterInWalk);
        m_queue.pop_back();
        return job;
    }
    // Its next sibling comes later than the job taken: down the heap as far as it must.
    const std::size_t n = m_queue.size();
    for (std::size_t i = 0;;) {
        std::size_t first = i;
        const std::size_t left = 2 * i + 1, right = left + 1;
        if (left < n && LaterInWalk(m_queue[first], m_queue[left]))
            first = left;
        if (right < n && LaterInWalk(m_queue[first], m_queue[right]))
            first = right;
        if (first == i)
            break;
        std::swap(m_queue[i], m_queue[first]);
        i = first;
    }
    return job;
}

CReadAhead::Helpers CReadAhead::DefaultHelpers(char driveLetter)
{
    const int forTest = g_helpersForTest.load();
    if (forTest >= 0)
        return {forTest, forTest};
    if (const char* env = std::getenv("TARNWELL_SCAN_HELPERS")) {
        const int n = std::max(0, std::atoi(env));
        return {n, n};
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Parallel reading pays on solid-state and virtual disks, warm and cold alike; a
    // spinning disk still gains from a short queue, which its scheduler orders by position.
    const int most = driveLetter && platform::IsRotational(driveLetter) ? kMostHelpersSpinning : kMostHelpers;
    const int first = std::min<int>({kFirstHelpers, most, static_cast<int>(std::max(1u, cores - 1))});
    return {first, most};
}

void CReadAhead::SetHelpersForTest(int helpers)
{
    g_helpersForTest.store(helpers);
}

void CReadAhead::SetDescriptorBudgetForTest(long budget)
{
    g_budgetForTest.store(budget);
}

CReadAhead::CReadAhead(Helpers helpers, char driveLetter, uint64_t startClusterMask)
    : m_plan(helpers), m_driveLetter(driveLetter), m_startClusterMask(startClusterMask)
{
    // The budget follows the descriptor limit of the moment (it may have been raised).
    const long forTest = g_budgetForTest.load();
    g_descriptorBudget.store(forTest >= 0 ? static_cast<std::size_t>(forTest) : platform::ScanDescriptorBudget());
    std::lock_guard<std::mutex> guard(m_lock);
    for (int i = 0; i < m_plan.initial; ++i)
        StartHelper();
}

CReadAhead::~CReadAhead()
{
    Stop();
    for (std::thread& t : m_helpers)
        t.join();
    m_queue.clear();
    m_root.reset();
}

void CReadAhead::StartHelper()
{
    m_helpers.emplace_back([this] {
        pthread_setname_np(pthread_self(), "tw-read-ahead");
        HelperLoop();
    });
    m_helperCount.fetch_add(1);
}

void CReadAhead::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        m_stopping.store(true);
    }
    m_work.notify_all();
    m_room.notify_all();
}

uint64_t CReadAhead::ChildClusterMask() const
{
    // What a new directory node of the drive gets now.
    const CDriveInfo* drive = m_driveLetter ? GetDriveRecord(m_driveLetter) : nullptr;
    const uint64_t cluster = drive ? drive->GetClusterBytes() : 0;
    return cluster ? cluster - 1 : 0;
}

CDirListingJob& CReadAhead::MakeRoot(const std::string& path)
{
    const std::pmr::polymorphic_allocator<CDirListingJob> memory(&m_memory);
    m_root = std::allocate_shared<CDirListingJob>(memory, nullptr, std::pmr::string(path, memory), 0, 0);
    return *m_root;
}

void CReadAhead::ReadJob(CDirListingJob& job)
{
    if (m_helperCount.load(std::memory_order_relaxed) >= m_plan.most || m_plan.most == 0) {
        job.Read(*this);
        return;
    }
    // Asking the kernel for the thread's reads costs as much as a small listing: only a
    // listing that took long enough to have waited for the disk asks, and the reads since
    // the thread last asked count as its own.
    thread_local uint64_t t_diskReads = 0;  // the threads are the scan's own, from 0
    const auto start = std::chrono::steady_clock::now();
    job.Read(*this);
    if (std::chrono::steady_clock::now() - start < kNoDiskWait)
        return;
    const uint64_t reads = platform::ThreadDiskReads();
    if (reads == std::exchange(t_diskReads, reads))
        return;
    // The listing waited for the disk: one more read in flight, if work is waiting and no
    // helper sleeps.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_stop && m_idleHelpers == 0 && !m_queue.empty() && m_helperCount.load() < m_plan.most)
        StartHelper();
}

void CReadAhead::Publish(CDirListingJob& job)
{
    if (m_plan.most == 0 || job.m_contents->children.empty())
        return;
    std::size_t wake;
    std::vector<std::shared_ptr<CDirListingJob>> taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stop)
            return;
        // Jobs at the front that someone has claimed since (the walker, while the helpers are
        // held back) leave the queue: it would keep them, done and gone from their parent,
        // until the helpers got there.
        while (!m_queue.empty() && m_queue.front().jobs[m_queue.front().next]->m_state.load() != CDirListingJob::kQueued)
            taken.push_back(TakeFirst());
        m_queue.push_back(Siblings{CDirListingJob::Jobs(job.m_contents->children, &m_memory), 0,
                                   std::pmr::string(job.m_contents->order, &m_memory)});
        std::push_heap(m_queue.begin(), m_queue.end(), LaterInWalk);
        wake = std::min(m_idleHelpers, job.m_contents->children.size());
    }
    taken.clear();   // the last owners of some: freed outside the lock
    // Only as many as there is work for: waking them all costs more than it brings.
    for (std::size_t i = 0; i < wake; ++i)
        m_work.notify_one();
}

void CReadAhead::Finish(CDirListingJob& job)
{
    job.m_state.store(CDirListingJob::kDone);
    // Pairs with the walker's store of m_waitingFor before it checks the state.
    if (m_waitingFor.load() == &job) {
        std::lock_guard<std::mutex> guard(m_doneLock);
        m_done.notify_one();
    }
}

void CReadAhead::WaitUntilRead(CDirListingJob& job)
{
    if (job.m_state.load() == CDirListingJob::kDone)
        return;
    std::unique_lock<std::mutex> guard(m_doneLock);
    m_waitingFor.store(&job);
    m_done.wait(guard, [&] { return job.m_state.load() == CDirListingJob::kDone; });
    m_waitingFor.store(nullptr);
}

bool CReadAhead::HasRoom() const
{
    return m_readAhead.load() <= kLowReadAhead;
}

void CReadAhead::Taken(CDirListingJob& job)
{
    if (!job.m_byHelper)
        return;
    job.m_byHelper = false;
    m_readAhead.fetch_sub(1);
    // Pairs with a held-back helper's store of m_helpersHeld before it checks the count.
    if (m_helpersHeld.load() && HasRoom()) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_helpersHeld.exchange(false))
            m_room.notify_all();
    }
}

void CReadAhead::Acquire(CDirListingJob& job)
{
    int queued = CDirListingJob::kQueued;
    if (job.m_state.compare_exchange_strong(queued, CDirListingJob::kReading)) {
        ReadJob(job);  // the walker's own
        Publish(job);
        job.m_state.store(CDirListingJob::kDone);
        return;
    }
    WaitUntilRead(job);
    Taken(job);
}

void CReadAhead::Settle(CDirListingJob& job)
{
    int queued = CDirListingJob::kQueued;
    if (job.m_state.compare_exchange_strong(queued, CDirListingJob::kDone)) {
        if (job.m_parent)
            job.m_parent->GiveBack();  // never opened beneath it
        return;  // never read: nothing below it
    }
    WaitUntilRead(job);
    Taken(job);
    if (job.m_contents)   // else released: its subtree was taken
        for (const auto& child : job.m_contents->children)
            if (child)   // else taken and gone
                Settle(*child);
}

void CReadAhead::HelperLoop()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        if (m_stop)
            return;
        if (m_queue.empty()) {
            ++m_idleHelpers;
            m_work.wait(guard);
            --m_idleHelpers;
            continue;
        }
        if (m_readAhead.load() >= kMaxReadAhead) {
            m_helpersHeld.store(true);
            m_room.wait(guard, [&] { return m_stop || HasRoom(); });
            continue;
        }
        // Far enough ahead of the walker, a few jobs at once: the helpers then meet at the
        // lock a few times less often, and the walker still finds them read in time.
        std::shared_ptr<CDirListingJob> jobs[kBatch];
        const std::size_t want = m_readAhead.load() >= kBatchAhead ? kBatch : 1;
        std::size_t taken = 0;
        while (taken < want && !m_queue.empty())
            jobs[taken++] = TakeFirst();
        guard.unlock();
        for (std::size_t i = 0; i < taken; ++i) {
            std::shared_ptr<CDirListingJob>& job = jobs[i];
            int queued = CDirListingJob::kQueued;
            if (!Stopping() && job->m_state.compare_exchange_strong(queued, CDirListingJob::kReading)) {
                job->m_byHelper = true;
                m_readAhead.fetch_add(1);
                ReadJob(*job);
                Publish(*job);
                Finish(*job);
            }
            job.reset();  // a skipped job may be the last owner: freed outside the lock
        }
        guard.lock();
    }
}
