#include "sizes/read_ahead.h"
#include "sizes/read_ahead_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "platform/disk_kind.h"
#include "platform/scan_limits.h"
#include "platform/sync.h"
#include "platform/virtual_memory.h"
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

}  // namespace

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

void CReadAhead::Place(std::size_t at)
{
    m_queue[at].listing->queuedAt = at;
}

void CReadAhead::SiftUp(std::size_t at)
{
    while (at > 0) {
        const std::size_t up = (at - 1) / 2;
        if (!LaterInWalk(m_queue[up], m_queue[at]))
            break;
        std::swap(m_queue[up], m_queue[at]);
        Place(at);
        at = up;
    }
    Place(at);
}

void CReadAhead::SiftDown(std::size_t at)
{
    const std::size_t n = m_queue.size();
    for (;;) {
        std::size_t first = at;
        const std::size_t left = 2 * at + 1, right = left + 1;
        if (left < n && LaterInWalk(m_queue[first], m_queue[left]))
            first = left;
        if (right < n && LaterInWalk(m_queue[first], m_queue[right]))
            first = right;
        if (first == at)
            break;
        std::swap(m_queue[at], m_queue[first]);
        Place(at);
        at = first;
    }
    Place(at);
}

void CReadAhead::RemoveAt(std::size_t at)
{
    m_queue[at].listing->queuedAt = CDirListingJob::kNotQueued;
    const std::size_t last = m_queue.size() - 1;
    if (at != last) {
        m_queue[at] = m_queue[last];
        m_queue.pop_back();
        SiftUp(at);
        SiftDown(m_queue[at].listing->queuedAt);
        return;
    }
    m_queue.pop_back();
}

void CReadAhead::Passed(CDirListingJob& job, std::size_t index)
{
    const std::size_t at = job.m_parent->m_contents->queuedAt;
    if (at == CDirListingJob::kNotQueued)
        return;
    Siblings& siblings = m_queue[at];
    siblings.next = std::max<std::size_t>(siblings.next, index + 1);
    if (siblings.next == job.m_parent->m_contents->children.size()) {
        RemoveAt(at);
        if (m_queue.empty() && m_reading.load() == 0)
            m_work.notify_all();   // the last job was taken without reading: the helpers end
    } else {
        SiftDown(at);  // its next sibling comes later than the job claimed
    }
}

CDirListingJob* CReadAhead::TakeFirst(std::size_t& index)
{
    Siblings& top = m_queue.front();
    index = top.next;
    CDirListingJob* job = top.listing->children[index];
    uint8_t queued = CDirListingJob::kQueued;
    const bool claimed = job->m_state.compare_exchange_strong(queued, CDirListingJob::kReading);
    Passed(*job, index);
    return claimed ? job : nullptr;
}

bool CReadAhead::Claim(CDirListingJob& job, std::size_t index, uint8_t to)
{
    if (job.m_state.load() != CDirListingJob::kQueued)
        return false;
    uint8_t queued = CDirListingJob::kQueued;
    if (m_plan.most == 0 || !job.m_parent)   // never queued
        return job.m_state.compare_exchange_strong(queued, to);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!job.m_state.compare_exchange_strong(queued, to))
        return false;
    if (to == CDirListingJob::kReading)
        m_reading.fetch_add(1);   // before the queue may empty
    Passed(job, index);
    return true;
}

CReadAhead::Helpers CReadAhead::DefaultHelpers(char driveLetter)
{
    const int forTest = g_helpersForTest.load();
    if (forTest >= 0)
        return {forTest, forTest};
    if (const char* env = std::getenv("TARNWELL_SCAN_HELPERS")) {
        // A number past what a scan can use would only start threads that wait.
        const int n = std::clamp(std::atoi(env), 0, kMostHelpers);
        return {n, n};
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Parallel reading pays on solid-state and virtual disks, warm and cold alike; a
    // spinning disk still gains from a short queue, which its scheduler orders by position.
    const int most = driveLetter && platform::IsRotational(driveLetter) ? kMostHelpersSpinning : kMostHelpers;
    const int first = std::min<int>({kFirstHelpers, most, static_cast<int>(std::max(1u, cores - 1))});
    return {first, most};
}

void SetReadAheadHelpersForTest(int helpers)
{
    g_helpersForTest.store(helpers);
}

void SetScanDescriptorBudgetForTest(long budget)
{
    g_budgetForTest.store(budget);
}

CReadAhead::CReadAhead(Helpers helpers, char driveLetter, uint64_t startClusterMask)
    : m_plan(helpers), m_driveLetter(driveLetter), m_startClusterMask(startClusterMask)
{
    // The budget follows the descriptor limit of the moment (it may have been raised).
    const long forTest = g_budgetForTest.load();
    CDirListingJob::SetDescriptorBudget(forTest >= 0 ? static_cast<std::size_t>(forTest)
                                                     : platform::ScanDescriptorBudget());
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_plan.most > 0)
        m_reading.store(1);   // the start directory, which the walker reads
    for (int i = 0; i < m_plan.initial; ++i)
        StartHelper();
}

CReadAhead::~CReadAhead()
{
    Stop();
    for (std::thread& t : m_helpers)
        t.join();
    m_queue.clear();
    if (m_root)
        CDirListingJob::Free(m_memory, m_root);
    // The helpers' heaps keep what they freed (listing buffers, paths) in pages of their own,
    // which no other thread would fill again before the next scan.
    if (!m_helpers.empty())
        platform::GiveBackFreeHeapPages();
}

void CReadAhead::StartHelper()
{
    m_helpers.emplace_back([this] {
        platform::NameThisThread("tw-read-ahead");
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
    m_root = CDirListingJob::Make(m_memory, nullptr, path);
    return *m_root;
}

void CReadAhead::ReadJob(CDirListingJob& job, std::size_t index)
{
    if (m_helperCount.load(std::memory_order_relaxed) >= m_plan.most || m_plan.most == 0) {
        job.Read(*this, index);
        return;
    }
    // Asking the kernel for the thread's reads costs as much as a small listing: only a
    // listing that took long enough to have waited for the disk asks, and the reads since
    // the thread last asked count as its own.
    thread_local uint64_t t_diskReads = 0;  // the threads are the scan's own, from 0
    const auto start = std::chrono::steady_clock::now();
    job.Read(*this, index);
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
    if (m_plan.most == 0 || !job.m_contents || job.m_contents->children.empty())
        return;
    std::size_t wake;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stop)
            return;
        m_queue.push_back(Siblings{job.m_contents, 0, std::pmr::string(job.m_contents->beneath->order, &m_memory)});
        SiftUp(m_queue.size() - 1);
        wake = std::min(m_idleHelpers, job.m_contents->children.size());
    }
    // Only as many as there is work for: waking them all costs more than it brings.
    for (std::size_t i = 0; i < wake; ++i)
        m_work.notify_one();
}

void CReadAhead::ReadEnded()
{
    // Pairs with an idle helper's look at the count, with m_lock held, before it sleeps.
    if (m_reading.fetch_sub(1) != 1)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_queue.empty())
        m_work.notify_all();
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

void CReadAhead::Acquire(CDirListingJob& job, std::size_t index)
{
    if (Claim(job, index, CDirListingJob::kReading)) {
        ReadJob(job, index);  // the walker's own
        Publish(job);
        job.m_state.store(CDirListingJob::kDone);
        if (m_plan.most > 0)
            ReadEnded();
        return;
    }
    WaitUntilRead(job);
    Taken(job);
}

void CReadAhead::Settle(CDirListingJob& job, std::size_t index)
{
    if (Claim(job, index, CDirListingJob::kDone)) {
        if (job.m_parent)
            job.m_parent->GiveBack();  // never opened beneath it
        return;  // never read: nothing below it
    }
    WaitUntilRead(job);
    Taken(job);
    if (job.m_contents)   // else released: its subtree was taken
        for (std::size_t i = 0; i < job.m_contents->children.size(); ++i)
            if (CDirListingJob* child = job.m_contents->children[i])   // else taken and gone
                Settle(*child, i);
}

void CReadAhead::HelperLoop()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        if (m_stop)
            return;
        if (m_queue.empty()) {
            if (m_reading.load() == 0) {
                // Every listing has been read: the helper's stack, its block of the scan's
                // memory and the free memory kept for more listings go while the walker
                // still takes what was read.
                m_work.notify_all();
                guard.unlock();
                m_memory.KeepNothingFree();
                m_memory.LeaveThread();
                return;
            }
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
        CDirListingJob* jobs[kBatch];
        std::size_t indices[kBatch];
        const std::size_t want = m_readAhead.load() >= kBatchAhead ? kBatch : 1;
        std::size_t taken = 0;
        while (taken < want && !m_queue.empty()) {
            m_reading.fetch_add(1);   // before the queue may empty
            if (CDirListingJob* job = TakeFirst(indices[taken])) {
                job->m_byHelper = true;
                m_readAhead.fetch_add(1);
                jobs[taken++] = job;
            } else {
                m_reading.fetch_sub(1);   // with m_lock held: seen at the loop's top
            }
        }
        guard.unlock();
        for (std::size_t i = 0; i < taken; ++i) {
            CDirListingJob& job = *jobs[i];
            if (Stopping()) {
                // Not read: nothing will take it, and nothing is opened beneath its parent for it.
                if (job.m_parent)
                    job.m_parent->GiveBack();
                job.m_leafBytes = 0;
            } else {
                ReadJob(job, indices[i]);
                Publish(job);
            }
            Finish(job);
            ReadEnded();
        }
        guard.lock();
    }
}
