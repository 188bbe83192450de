#include "sizes/read_ahead.h"

#include <atomic>
#include <cstdlib>

#include "platform/change_watch.h"

namespace {

// Listings read ahead and not yet taken hold a descriptor each: keep them well below the
// process's limit, and the memory of their entries small.
constexpr std::size_t kMaxReadAhead = 256;

std::atomic<int> g_helpersForTest{-1};

}  // namespace

void CDirListingJob::Read()
{
    if (m_parent)
        m_listing.OpenChild(m_parent->m_listing, Name());
    else
        m_listing.Open(m_path);
    if (!m_listing.IsOpen())
        return;
    platform::NoteDirectoryOpened(m_listing.Fd(), m_path);
    platform::DirEntry e;
    while (m_listing.Next(e)) {
        if ((e.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) && (e.name == "." || e.name == ".."))
            continue;
        m_entries.push_back({static_cast<uint32_t>(m_names.size()),
                             static_cast<uint32_t>(e.name.size()), e.attributes, e.linkCount,
                             e.size, e.device, e.inode});
        m_names.append(e.name);
    }
}

void CDirListingJob::Release()
{
    m_listing.Close();
    std::vector<Entry>().swap(m_entries);
    std::string().swap(m_names);
    std::vector<std::shared_ptr<CDirListingJob>>().swap(m_children);
}

int CReadAhead::DefaultHelpers()
{
    const int forTest = g_helpersForTest.load();
    if (forTest >= 0)
        return forTest;
    if (const char* env = std::getenv("TARNWELL_SCAN_HELPERS"))
        return std::atoi(env);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 1 ? 0 : static_cast<int>(std::min(4u, cores - 1));
}

void CReadAhead::SetHelpersForTest(int helpers)
{
    g_helpersForTest.store(helpers);
}

CReadAhead::CReadAhead(int helpers)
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
    for (const CDirListingJob::Entry& e : job.m_entries) {
        if (!(e.attributes & platform::FILE_ATTRIBUTE_DIRECTORY))
            continue;
        std::string path;
        const std::string_view name = job.EntryName(e);
        path.reserve(job.m_path.size() + name.size() + 1);
        path.append(job.m_path).append(name).push_back('\\');
        job.m_children.push_back(std::make_shared<CDirListingJob>(&job, std::move(path), name.size()));
    }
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

void CReadAhead::WaitUntilRead(std::unique_lock<std::mutex>& guard, CDirListingJob& job)
{
    m_walkerWaiting = true;
    m_done.wait(guard, [&] { return job.m_state == CDirListingJob::kDone; });
    m_walkerWaiting = false;
}

void CReadAhead::Taken(CDirListingJob& job)
{
    if (!job.m_byHelper)
        return;
    job.m_byHelper = false;
    if (m_readAhead-- == kMaxReadAhead && m_idleHelpers > 0)
        m_work.notify_one();
}

void CReadAhead::Acquire(CDirListingJob& job)
{
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (job.m_state == CDirListingJob::kQueued) {
            job.m_state = CDirListingJob::kReading;  // the walker's own
        } else {
            WaitUntilRead(guard, job);
            Taken(job);
            return;
        }
    }
    job.Read();
    Publish(job);
    std::lock_guard<std::mutex> guard(m_lock);
    job.m_state = CDirListingJob::kDone;
}


void CReadAhead::Settle(CDirListingJob& job)
{
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (job.m_state == CDirListingJob::kQueued) {
            job.m_state = CDirListingJob::kDone;  // never read: nothing below it
            return;
        }
        WaitUntilRead(guard, job);
        Taken(job);
    }
    for (const auto& child : job.m_children)
        Settle(*child);
}

void CReadAhead::HelperLoop()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        ++m_idleHelpers;
        m_work.wait(guard, [&] {
            return m_stop || (!m_stack.empty() && m_readAhead < kMaxReadAhead);
        });
        --m_idleHelpers;
        if (m_stop)
            return;
        std::shared_ptr<CDirListingJob> job = std::move(m_stack.back());
        m_stack.pop_back();
        if (job->m_state != CDirListingJob::kQueued)
            continue;  // the walker got there first
        job->m_state = CDirListingJob::kReading;
        job->m_byHelper = true;
        ++m_readAhead;
        guard.unlock();
        job->Read();
        Publish(*job);
        guard.lock();
        job->m_state = CDirListingJob::kDone;
        if (m_walkerWaiting)
            m_done.notify_one();
    }
}
