#include "sizes/dir_listing_job.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/change_watch.h"
#include "platform/scan_limits.h"
#include "sizes/read_ahead.h"

namespace {

// Directory descriptors that all scans of the process hold open, and how many they may.
std::atomic<std::size_t> g_openDirectories{0};
std::atomic<std::size_t> g_descriptorBudget{4096};

void AppendOrder(std::pmr::string& order, std::size_t index)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        order.push_back(static_cast<char>((index >> shift) & 0xFF));
}

}  // namespace

void CDirListingJob::SetDescriptorBudget(std::size_t budget)
{
    g_descriptorBudget.store(budget);
}

CDirListingJob::~CDirListingJob()
{
    Release();
}

void CDirListingJob::CloseDirectory()
{
    if (m_contents && m_contents->beneath && m_contents->beneath->dir.IsOpen()) {
        m_contents->beneath->dir.Close();
        g_openDirectories.fetch_sub(1, std::memory_order_relaxed);
    }
}

bool CDirListingJob::Borrow()
{
    if (m_closedEarly)
        return false;
    std::atomic<std::size_t>& dirUsers = m_contents->beneath->dirUsers;
    std::size_t users = dirUsers.load();
    while (users > 0)
        if (dirUsers.compare_exchange_weak(users, users + 1))
            return true;
    return false;
}

void CDirListingJob::GiveBack()
{
    if (!m_closedEarly && m_contents->beneath->dirUsers.fetch_sub(1) == 1)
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
        found = parentDir.OpenBelow(holder->m_contents->beneath->dir,
                                    std::string_view(parent.m_path).substr(from.m_path.size()),
                                    parent.m_contents->beneath->identity);
        outOfDescriptors = parentDir.Failure() == platform::ListingFailure::OutOfDescriptors;
        holder->GiveBack();
    } else if (&from == &parent) {
        found = parentDir.Open(parent.m_path) && parentDir.Identity() == parent.m_contents->beneath->identity;
        outOfDescriptors = parentDir.Failure() == platform::ListingFailure::OutOfDescriptors;
    } else {
        platform::DirectoryListing top;
        found = top.Open(from.m_path) &&
                parentDir.OpenBelow(top, std::string_view(parent.m_path).substr(from.m_path.size()),
                                    parent.m_contents->beneath->identity);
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
            opened = listing.OpenChild(m_parent->m_contents->beneath->dir, Name());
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
    Beneath& beneath = *(m_contents->beneath =
                             std::pmr::polymorphic_allocator<>(m_path.get_allocator()).new_object<Beneath>(m_path.get_allocator()));
    if (scan.m_plan.most > 0 && m_parent) {
        beneath.order = m_parent->m_contents->beneath->order;
        AppendOrder(beneath.order, m_index);
    }
    // Beyond the budget the descriptor goes at once; the subdirectories find this directory
    // again by name, so that depth costs no descriptor per level.
    if (g_openDirectories.load(std::memory_order_relaxed) > g_descriptorBudget.load(std::memory_order_relaxed) &&
        !((beneath.identity = listing.Identity()) == platform::DirIdentity{})) {
        listing.Close();
        g_openDirectories.fetch_sub(1, std::memory_order_relaxed);
        m_closedEarly = true;
        return;
    }
    beneath.dirUsers.store(m_contents->children.size());
    beneath.dir = std::move(listing);
}

void CDirListingJob::Release()
{
    if (!m_contents)
        return;
    CloseDirectory();
    std::pmr::polymorphic_allocator<> memory(m_path.get_allocator());
    if (m_contents->beneath)
        memory.delete_object(m_contents->beneath);
    memory.delete_object(m_contents);
    m_contents = nullptr;
}
