/*
 * Reads one directory per job and grows a tree of jobs, one for each subdirectory found. Read
 * opens the directory beneath its parent's descriptor, adds up the file sizes and keeps its own
 * descriptor open until the last subdirectory has opened beneath it. When the process holds more
 * descriptors than the budget, a directory is closed at once, and its subdirectories reach it
 * again through an ancestor and check its identity. A parent's Read must have finished before a
 * child's starts. Jobs and their contents live in the scan's CScanMemory, and releasing a job
 * frees the jobs below it.
 */
#include "sizes/dir_listing_job.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/change_watch.h"
#include "platform/scan_limits.h"
#include "sizes/read_ahead.h"

namespace {

// Directory descriptors that all scans of the process hold open, and how many they may.
std::atomic<std::size_t> g_openDirectories{0};
std::atomic<std::size_t> g_descriptorBudget{4096};

// Appends index as four bytes, highest first, so that comparing the strings bytewise sorts them
// like the numbers: 258 becomes 0, 0, 1, 2.
void AppendOrder(std::pmr::string& order, std::size_t index)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        order.push_back(static_cast<char>((index >> shift) & 0xFF));
}

}  // namespace

void CDirListingJob::SetDescriptorBudget(std::size_t budget)
{
    // Also lifts a budget that OpenListing has lowered, which nothing else here does.
    g_descriptorBudget.store(budget);
}

CDirListingJob* CDirListingJob::Make(CScanMemory& memory, CDirListingJob* parent, std::string_view name,
                                     uint64_t inode)
{
    // Job and name share one block: the name's bytes follow the object directly, with no
    // terminating null, so its length must come from m_nameLength.
    void* room = memory.allocate(BytesFor(name.size()), alignof(CDirListingJob));
    auto* job = ::new (room) CDirListingJob(parent, name.size(), inode);
    std::memcpy(static_cast<char*>(room) + sizeof(CDirListingJob), name.data(), name.size());
    return job;
}

void CDirListingJob::Free(CScanMemory& memory, CDirListingJob* job)
{
    // Computed before the destructor runs, since the length lives in the job; it must equal the
    // size Make asked for.
    const std::size_t bytes = BytesFor(job->m_nameLength);
    job->~CDirListingJob();
    memory.deallocate(job, bytes, alignof(CDirListingJob));
}

CDirListingJob::~CDirListingJob()
{
    Release();
}

// Appends the path from below ancestor down to this job; ancestor must be null, this job or one
// above it. With the start directory "C:" and the levels "WORK" and "A", null gives "C:\WORK\A" (2
// + 5 + 2 characters), while the start directory as ancestor gives "\WORK\A", with its leading
// backslash.
void CDirListingJob::AppendPath(std::string& out, const CDirListingJob* ancestor) const
{
    // Filled from its end: the chain is walked up twice and nothing is built in between.
    std::size_t length = 0;
    for (const CDirListingJob* level = this; level != ancestor; level = level->m_parent)
        length += level->m_nameLength + (level->m_parent ? 1 : 0);
    const std::size_t start = out.size();
    out.resize(start + length);
    std::size_t end = out.size();
    for (const CDirListingJob* level = this; level != ancestor; level = level->m_parent) {
        if (level->m_parent)
            out[--end] = '\\';
        end -= level->m_nameLength;
        std::memcpy(out.data() + end, level->Name().data(), level->m_nameLength);
    }
}

void CDirListingJob::CloseDirectory()
{
    // The IsOpen test makes a second call harmless, so g_openDirectories drops once for each
    // descriptor.
    if (m_contents && m_contents->beneath && m_contents->beneath->dir.IsOpen()) {
        m_contents->beneath->dir.Close();
        g_openDirectories.fetch_sub(1, std::memory_order_relaxed);
    }
}

// Takes a further use of this directory's open descriptor, to be returned with GiveBack. The count
// is raised only from above zero, because at zero the last user is closing the descriptor or has
// closed it. A failed exchange reloads users, so the loop ends as soon as zero is seen.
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
    // fetch_sub answers the count before the subtraction, so 1 means this was the last user. A
    // directory closed early never had its users counted and is left alone.
    if (!m_closedEarly && m_contents->beneath->dirUsers.fetch_sub(1) == 1)
        CloseDirectory();
}

// Opens this directory when its parent was closed early: first the parent again, from the nearest
// ancestor whose descriptor can be borrowed, then this one beneath it. The reopened parent lives
// only for this call and is not counted in g_openDirectories.
bool CDirListingJob::OpenThroughAncestor(platform::DirectoryListing& listing, bool& outOfDescriptors)
{
    CDirListingJob& parent = *m_parent;
    // The parent's path below the nearest level that still holds its descriptor (else below
    // the start directory, opened again by its path).
    CDirListingJob* level = &parent;
    CDirListingJob* holder = nullptr;
    // Ends with level at the start directory if no ancestor above the parent lends its descriptor.
    while (level->m_parent) {
        if (level->m_parent->Borrow()) {
            holder = level->m_parent;
            break;
        }
        level = level->m_parent;
    }
    const CDirListingJob& from = holder ? *holder : *level;
    std::string below;
    parent.AppendPath(below, &from);
    platform::DirectoryListing parentDir;
    bool found;
    if (holder) {
        found = parentDir.OpenBelow(holder->m_contents->beneath->dir, below, parent.m_contents->beneath->identity);
        outOfDescriptors = parentDir.Failure() == platform::ListingFailure::OutOfDescriptors;
        // Only after OpenBelow has used the descriptor, since this may be the last use and close
        // it.
        holder->GiveBack();
    } else if (&from == &parent) {
        // The parent is the start directory itself, so there is no path below it to follow. The
        // identity check refuses another directory that has taken its name since.
        found = parentDir.Open(parent.Name()) && parentDir.Identity() == parent.m_contents->beneath->identity;
        outOfDescriptors = parentDir.Failure() == platform::ListingFailure::OutOfDescriptors;
    } else {
        platform::DirectoryListing top;
        found = top.Open(from.Name()) && parentDir.OpenBelow(top, below, parent.m_contents->beneath->identity);
        outOfDescriptors = top.Failure() == platform::ListingFailure::OutOfDescriptors ||
                           parentDir.Failure() == platform::ListingFailure::OutOfDescriptors;
    }
    if (!found)
        return false;
    const bool opened = listing.OpenChild(parentDir, Name());
    outOfDescriptors = listing.Failure() == platform::ListingFailure::OutOfDescriptors;
    return opened;
}

// Opens by path for the start directory, beneath the parent's descriptor while that is held, and
// otherwise through an ancestor. It repeats for as long as descriptors are lacking and the scan is
// not stopping; other failures are final.
bool CDirListingJob::OpenListing(CReadAhead& scan, platform::DirectoryListing& listing)
{
    for (;;) {
        bool outOfDescriptors = false;
        bool opened;
        if (!m_parent) {
            opened = listing.Open(Name());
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
        // Half of what is open now, but at least 8: 1000 open directories give 500, and 10 give 8.
        // The exchange only ever lowers the budget, so a smaller value set by another thread
        // stands.
        const std::size_t lower = std::max<std::size_t>(8, g_openDirectories.load() / 2);
        while (lower < budget && !g_descriptorBudget.compare_exchange_weak(budget, lower)) {
        }
        platform::SleepMilliseconds(1);
    }
}

const std::pmr::vector<CDirListingJob::LinkedFile>& CDirListingJob::LinkedFiles() const
{
    static const std::pmr::vector<LinkedFile> none;
    return m_contents ? m_contents->linkedFiles : none;
}

const CDirListingJob::Jobs& CDirListingJob::Children() const
{
    static const Jobs none;
    return m_contents ? m_contents->children : none;
}

// Called at the first subdirectory or multiply linked file, so a directory with neither costs no
// more than its job. The allocator passed on here is what Memory later reads back from the
// children list.
CDirListingJob::Contents& CDirListingJob::MakeContents(CScanMemory& memory, uint64_t clusterMask,
                                                       uint64_t watchRef)
{
    std::pmr::polymorphic_allocator<> allocator(&memory);
    m_contents = allocator.new_object<Contents>(allocator);
    m_contents->clusterMask = clusterMask;
    m_contents->watchRef = watchRef;
    return *m_contents;
}

// Lists this directory; index is its place among the parent's children and goes into the order
// key. Without contents the byte total stays in m_leafBytes, otherwise it goes to the contents.
void CDirListingJob::Read(CReadAhead& scan, std::size_t index)
{
    const uint64_t clusterMask = m_parent ? scan.ChildClusterMask() : scan.m_startClusterMask;
    platform::DirectoryListing listing;
    const bool opened = OpenListing(scan, listing);
    // Given back whether the open succeeded or not, or the parent's count would never reach zero
    // and its descriptor would stay open until Release.
    if (m_parent)
        m_parent->GiveBack();  // one subdirectory fewer to open beneath it
    if (!opened) {
        m_leafBytes = 0;
        return;
    }
    g_openDirectories.fetch_add(1, std::memory_order_relaxed);
    // The path only for the moment: the jobs keep their names alone.
    thread_local std::string t_path;
    t_path.clear();
    AppendPath(t_path);
    // Done before the entries are read because MakeContents stores the reference, and the
    // subdirectories pass it on as their parent's. The parent has contents for certain, since this
    // job is in its list.
    const uint64_t watchRef = platform::NoteDirectoryOpened(
        listing.Fd(), t_path, m_inode, m_parent ? m_parent->m_contents->watchRef : platform::kNoWatchRef);
    uint64_t singleLinkBytes = 0;
    platform::DirEntry e;
    while (listing.Next(e)) {
        if (e.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
            // Following these two would list the same directory again or climb out of it.
            if (e.name == "." || e.name == "..")
                continue;
            Contents& contents = m_contents ? *m_contents : MakeContents(scan.m_memory, clusterMask, watchRef);
            contents.children.push_back(Make(scan.m_memory, this, e.name, e.inode));
        } else if (e.linkCount > 1 && e.inode != 0) {
            Contents& contents = m_contents ? *m_contents : MakeContents(scan.m_memory, clusterMask, watchRef);
            // The number of subdirectories seen so far records where the file stood among them: a
            // file met after two subdirectories gets 2. Such files stay out of singleLinkBytes.
            contents.linkedFiles.push_back({contents.children.size(), e.size, e.device, e.inode});
        } else {
            // Rounds up to whole clusters; the mask is a power of two less one. With 4095, a size
            // of 5000 counts as 8192, 4096 stays 4096 and 0 stays 0.
            singleLinkBytes += (e.size + clusterMask) & ~clusterMask;
        }
    }
    if (!m_contents) {
        m_leafBytes = singleLinkBytes;
        listing.Close();  // nothing will be opened beneath it
        g_openDirectories.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    m_contents->singleLinkBytes = singleLinkBytes;
    if (m_contents->children.empty()) {
        listing.Close();  // nothing will be opened beneath it
        g_openDirectories.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    std::pmr::polymorphic_allocator<> memory(&scan.m_memory);
    Beneath& beneath = *(m_contents->beneath = memory.new_object<Beneath>(memory));
    if (scan.m_plan.most > 0 && m_parent) {
        // The parent's key plus this index: child 2 of the start directory's child 1 gets the four
        // bytes of 1 and then those of 2. The start directory's key stays empty, so a directory
        // sorts before what lies below it.
        beneath.order = m_parent->m_contents->beneath->order;
        AppendOrder(beneath.order, index);
    }
    // Beyond the budget the descriptor goes at once; the subdirectories find this directory
    // again by name, so that depth costs no descriptor per level.
    if (g_openDirectories.load(std::memory_order_relaxed) > g_descriptorBudget.load(std::memory_order_relaxed) &&
        !((beneath.identity = listing.Identity()) == platform::DirIdentity{})) {
        // Reached only with an identity in hand, because the subdirectories need it to recognise
        // this directory. Without one the descriptor stays open even beyond the budget.
        listing.Close();
        g_openDirectories.fetch_sub(1, std::memory_order_relaxed);
        m_closedEarly = true;
        return;
    }
    // One use for each subdirectory, which its Read gives back once it has tried to open.
    beneath.dirUsers.store(m_contents->children.size());
    beneath.dir = std::move(listing);
}

CScanMemory& CDirListingJob::Memory() const
{
    // Valid only while m_contents exists; the job itself keeps no pointer to the memory, which
    // helps it stay small.
    return *static_cast<CScanMemory*>(m_contents->children.get_allocator().resource());   // MakeContents
}

void CDirListingJob::Release()
{
    if (!m_contents)
        return;
    // The descriptor goes first, while beneath still exists, and the memory is fetched before the
    // contents that lead to it are deleted. Freeing a child runs its own Release, so the whole
    // subtree goes.
    CloseDirectory();
    CScanMemory& scanMemory = Memory();
    std::pmr::polymorphic_allocator<> memory(&scanMemory);
    for (CDirListingJob* child : m_contents->children)
        if (child)
            Free(scanMemory, child);
    if (m_contents->beneath)
        memory.delete_object(m_contents->beneath);
    memory.delete_object(m_contents);
    // Makes a second Release, such as the destructor's, do nothing.
    m_contents = nullptr;
}

// Frees one subdirectory's job ahead of Release; the null left in its place keeps the other
// indices valid and makes a repeated call harmless.
void CDirListingJob::FreeChild(std::size_t index)
{
    Jobs& children = m_contents->children;
    if (CDirListingJob*& child = children[index]) {
        Free(Memory(), child);
        child = nullptr;
    }
    // A directory of 100,000 subdirectories would keep its whole list to the end of its walk.
    // Only a piece of which every job is freed goes: nothing writes its entries again, and
    // they read as null.
    constexpr std::size_t kPiece = 8192;   // jobs: whole pages of the list, a few calls a walk
    const std::size_t end = index + 1;
    // Tested only when a piece's last index is freed: index 8191 gives end 8192 and offers the
    // first 8192 entries, 64 KiB with 8-byte pointers. If an earlier job of the piece is still
    // alive then, the piece stays until the list itself goes.
    if (end % kPiece == 0 &&
        std::all_of(children.begin() + static_cast<std::ptrdiff_t>(end - kPiece),
                    children.begin() + static_cast<std::ptrdiff_t>(end), [](const CDirListingJob* c) { return !c; }))
        Memory().GiveBackPages(children.data(), children.capacity() * sizeof(CDirListingJob*),
                               (end - kPiece) * sizeof(CDirListingJob*), end * sizeof(CDirListingJob*));
}

// A directory of 100,000 subdirectories holds as many jobs not read yet.
static_assert(sizeof(CDirListingJob) <= 32);
