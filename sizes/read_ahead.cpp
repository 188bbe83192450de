#include "sizes/read_ahead.h"

#include <cstdlib>

#include "platform/change_watch.h"
#include "platform/disk_kind.h"

namespace {

// Listings read ahead and not yet taken: those with subdirectories keep their descriptor
// (the subdirectories open relative to it), so keep them well below the process's limit;
// the others hold only their small results, bounded for memory. Most directories have no
// subdirectory, and counting them against the descriptors held the helpers back half of
// the time. Held-back helpers start again when the walker has caught up to the low marks,
// not at every listing it takes.
constexpr std::size_t kMaxOpenAhead = 256;
constexpr std::size_t kLowOpenAhead = 192;
constexpr std::size_t kMaxReadAhead = 4096;
constexpr std::size_t kLowReadAhead = 3072;

std::atomic<int> g_helpersForTest{-1};

}  // namespace

void CDirListingJob::Read(uint64_t clusterMask)
{
    if (m_parent)
        m_listing.OpenChild(m_parent->m_listing, Name());
    else
        m_listing.Open(m_path);
    if (!m_listing.IsOpen())
        return;
    platform::NoteDirectoryOpened(m_listing.Fd(), m_path);
    uint64_t singleLinkBytes = 0;
    platform::DirEntry e;
    while (m_listing.Next(e)) {
        if (e.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
            if (e.name == "." || e.name == "..")
                continue;
            std::string path;
            path.reserve(m_path.size() + e.name.size() + 1);
            path.append(m_path).append(e.name).push_back('\\');
            m_children.push_back(std::make_shared<CDirListingJob>(this, std::move(path), e.name.size()));
        } else if (e.linkCount > 1 && e.inode != 0) {
            m_linkedFiles.push_back({m_children.size(), e.size, e.device, e.inode});
        } else {
            singleLinkBytes += (e.size + clusterMask) & ~clusterMask;
        }
    }
    m_singleLinkBytes = singleLinkBytes;
    if (m_children.empty())
        m_listing.Close();  // nothing will be opened relative to it
}

void CDirListingJob::Release()
{
    m_listing.Close();
    std::vector<LinkedFile>().swap(m_linkedFiles);
    std::vector<std::shared_ptr<CDirListingJob>>().swap(m_children);
}

int CReadAhead::DefaultHelpers(char driveLetter)
{
    const int forTest = g_helpersForTest.load();
    if (forTest >= 0)
        return forTest;
    if (const char* env = std::getenv("TARNWELL_SCAN_HELPERS"))
        return std::atoi(env);
    if (driveLetter && platform::IsRotational(driveLetter))
        return 0;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 1 ? 0 : static_cast<int>(std::min(4u, cores - 1));
}

void CReadAhead::SetHelpersForTest(int helpers)
{
    g_helpersForTest.store(helpers);
}

CReadAhead::CReadAhead(int helpers, uint64_t clusterMask) : m_clusterMask(clusterMask)
{
    for (int i = 0; i < helpers; ++i)
        m_helpers.emplace_back([this] { HelperLoop(); });
}

CReadAhead::~CReadAhead()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_work.notify_all();
    m_room.notify_all();
    for (std::thread& t : m_helpers)
        t.join();
    m_stack.clear();
    m_root.reset();
}

CDirListingJob& CReadAhead::MakeRoot(const std::string& path)
{
    m_root = std::make_shared<CDirListingJob>(nullptr, path, 0);
    return *m_root;
}

void CReadAhead::Publish(CDirListingJob& job)
{
    if (m_helpers.empty() || job.m_children.empty())
        return;
    std::size_t wake;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Depth first like the walker: the first child on top of the stack.
        for (auto it = job.m_children.rbegin(); it != job.m_children.rend(); ++it)
            m_stack.push_back(*it);
        wake = std::min(m_idleHelpers, job.m_children.size());
    }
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
    return m_readAhead.load() <= kLowReadAhead && m_openAhead.load() <= kLowOpenAhead;
}

void CReadAhead::Taken(CDirListingJob& job)
{
    if (!job.m_byHelper)
        return;
    job.m_byHelper = false;
    m_readAhead.fetch_sub(1);
    if (job.m_countedOpen) {
        job.m_countedOpen = false;
        m_openAhead.fetch_sub(1);
    }
    // Pairs with a held-back helper's store of m_helpersHeld before it checks the counts.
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
        job.Read(m_clusterMask);  // the walker's own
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
    if (job.m_state.compare_exchange_strong(queued, CDirListingJob::kDone))
        return;  // never read: nothing below it
    WaitUntilRead(job);
    Taken(job);
    for (const auto& child : job.m_children)
        Settle(*child);
}

void CReadAhead::HelperLoop()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        if (m_stop)
            return;
        if (m_stack.empty()) {
            ++m_idleHelpers;
            m_work.wait(guard);
            --m_idleHelpers;
            continue;
        }
        if (m_readAhead.load() >= kMaxReadAhead || m_openAhead.load() >= kMaxOpenAhead) {
            m_helpersHeld.store(true);
            m_room.wait(guard, [&] { return m_stop || HasRoom(); });
            continue;
        }
        std::shared_ptr<CDirListingJob> job = std::move(m_stack.back());
        m_stack.pop_back();
        guard.unlock();
        int queued = CDirListingJob::kQueued;
        if (job->m_state.compare_exchange_strong(queued, CDirListingJob::kReading)) {
            job->m_byHelper = true;
            m_readAhead.fetch_add(1);
            job->Read(m_clusterMask);
            if (job->m_listing.IsOpen()) {
                job->m_countedOpen = true;
                m_openAhead.fetch_add(1);
            }
            Publish(*job);
            Finish(*job);
        }
        job.reset();  // a skipped job may be the last owner: freed outside the lock
        guard.lock();
    }
}
