/*
 * Maps a watch descriptor to its entry by division: the quotient picks a page, the remainder the
 * slot in it. Record makes pages through At, lookups go through Find, which never allocates, and
 * Forget gives a page back with its last entry. Whole paths lie beside the pages in m_whole, so an
 * entry marked kWhole and its path there must come and go together. Nothing here locks: callers
 * keep changes to one instance apart.
 */
#include "platform/change_watch_records.h"

#include <new>

#include "platform/virtual_memory.h"

namespace platform {

void WatchRecords::FreePage::operator()(void* page) const
{
    VirtualFree(page, kPageBytes);
}

WatchRecords::Page WatchRecords::NewPage()
{
    void* page = VirtualAlloc(kPageBytes);
    if (!page)
        throw std::bad_alloc();
    return Page(static_cast<char*>(page));
}

WatchRecords::Entry* WatchRecords::Find(int wd) const
{
    if (wd < 0)
        return nullptr;
    // With 8192 entries a page, descriptor 8200 is slot 8 of page 1.
    const std::size_t page = std::size_t(wd) / kEntriesPerPage;
    if (page >= m_entries.size() || !m_entries[page])
        return nullptr;
    return reinterpret_cast<Entry*>(m_entries[page].get()) + std::size_t(wd) % kEntriesPerPage;
}

WatchRecords::Entry& WatchRecords::At(int wd)
{
    const std::size_t page = std::size_t(wd) / kEntriesPerPage;
    // Both vectors go by the same page index, so they must keep one length.
    if (page >= m_entries.size()) {
        m_entries.resize(page + 1);
        m_entriesUsed.resize(page + 1);
    }
    if (!m_entries[page])
        m_entries[page] = NewPage();   // zeros: nothing recorded
    return reinterpret_cast<Entry*>(m_entries[page].get())[std::size_t(wd) % kEntriesPerPage];
}

bool WatchRecords::Record(int wd, Parent parent, uint64_t inode, std::string_view wholePath)
{
    if (wd < 0)
        return false;
    Entry& entry = At(wd);
    const bool fresh = entry.parent == 0;
    const uint32_t key = InodeKey(inode);
    const uint32_t wide = inode >> 32 ? kWideInode : 0;
    // The largest parent that fits is 0x7FFFFFFD, stored as 0x7FFFFFFE; the next would read back
    // as kWhole. Such a directory needs its wholePath too.
    if (parent >= kWhole - 1)   // plus one would not fit
        parent = kNoParent;
    const bool wasWhole = (entry.parent & ~kWideInode) == kWhole;
    if (parent == kNoParent) {
        if (wasWhole && entry.parent == (kWhole | wide) && entry.inode == key && m_whole[wd] == wholePath)
            return fresh;
        m_whole[wd] = std::string(wholePath);
        entry = Entry{kWhole | wide, key};
    } else {
        if (wasWhole)
            m_whole.erase(wd);
        // Parent 5 with inode 0x100000007 becomes 0x80000006 and 7. The plus one keeps parent 0
        // apart from an empty entry.
        entry = Entry{(parent + 1) | wide, key};
    }
    if (fresh) {
        ++m_count;
        ++m_entriesUsed[std::size_t(wd) / kEntriesPerPage];
    }
    return fresh;
}

bool WatchRecords::Has(int wd) const
{
    const Entry* entry = Find(wd);
    return entry && entry->parent != 0;
}

void WatchRecords::Forget(int wd)
{
    Entry* entry = Find(wd);
    if (!entry || entry->parent == 0)
        return;
    if ((entry->parent & ~kWideInode) == kWhole)
        m_whole.erase(wd);
    *entry = Entry{};
    --m_count;
    // A page whose descriptors are all gone goes back: the kernel hands out new descriptors
    // above the old ones, so a drive that keeps changing would leave its early pages empty.
    const std::size_t page = std::size_t(wd) / kEntriesPerPage;
    // The entry pointer dangles once the page is reset, so the slot is cleared and its path erased
    // before this.
    if (--m_entriesUsed[page] == 0)
        m_entries[page].reset();
}

std::size_t WatchRecords::Size() const { return m_count; }

WatchRecords::Place WatchRecords::PlaceOf(int wd) const
{
    Place place;
    const Entry* entry = Find(wd);
    if (!entry || entry->parent == 0)
        return place;
    place.inode = entry->inode;
    place.wholeInode = !(entry->parent & kWideInode);
    // The view points into m_whole: it holds only until this descriptor is forgotten or recorded
    // differently.
    if ((entry->parent & ~kWideInode) == kWhole)
        place.whole = m_whole.find(wd)->second;
    else
        place.parent = (entry->parent & ~kWideInode) - 1;
    return place;
}

std::vector<int> WatchRecords::Descriptors() const
{
    std::vector<int> wds;
    wds.reserve(m_count);
    for (std::size_t page = 0; page < m_entries.size(); ++page)
        if (m_entries[page]) {
            const auto* entries = reinterpret_cast<const Entry*>(m_entries[page].get());
            for (std::size_t i = 0; i < kEntriesPerPage; ++i)
                if (entries[i].parent != 0)
                    wds.push_back(static_cast<int>(page * kEntriesPerPage + i));
        }
    return wds;
}

}  // namespace platform
