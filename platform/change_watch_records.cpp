#include "platform/change_watch_records.h"

#include <new>

#include "platform/virtual_memory.h"

namespace platform {

namespace {

std::size_t LengthBytes(std::size_t length) { return length < 0x80 ? 1 : 2; }

}  // namespace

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
    const std::size_t page = std::size_t(wd) / kEntriesPerPage;
    if (page >= m_entries.size() || !m_entries[page])
        return nullptr;
    return reinterpret_cast<Entry*>(m_entries[page].get()) + std::size_t(wd) % kEntriesPerPage;
}

WatchRecords::Entry& WatchRecords::At(int wd)
{
    const std::size_t page = std::size_t(wd) / kEntriesPerPage;
    if (page >= m_entries.size()) {
        m_entries.resize(page + 1);
        m_entriesUsed.resize(page + 1);
    }
    if (!m_entries[page])
        m_entries[page] = NewPage();   // zeros: nothing recorded
    return reinterpret_cast<Entry*>(m_entries[page].get())[std::size_t(wd) % kEntriesPerPage];
}

std::string_view WatchRecords::NameIn(const std::vector<Page>& pages, uint32_t place)
{
    const std::size_t at = place - 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pages[at / kPageBytes].get() + at % kPageBytes);
    std::size_t length = bytes[0];
    if (length & 0x80)
        length = (length & 0x7F) | std::size_t(bytes[1]) << 7;
    return std::string_view(reinterpret_cast<const char*>(bytes) + LengthBytes(length), length);
}

uint32_t WatchRecords::AddName(std::string_view name)
{
    const std::size_t need = LengthBytes(name.size()) + name.size();
    std::size_t at = m_nameEnd;
    if (at % kPageBytes + need > kPageBytes)
        at += kPageBytes - at % kPageBytes;   // the rest of the page stays unused
    if (at + need >= kWhole)
        return 0;
    if (at / kPageBytes >= m_names.size())
        m_names.push_back(NewPage());
    auto* bytes = reinterpret_cast<unsigned char*>(m_names[at / kPageBytes].get() + at % kPageBytes);
    if (name.size() < 0x80) {
        bytes[0] = static_cast<unsigned char>(name.size());
    } else {
        bytes[0] = static_cast<unsigned char>(0x80 | (name.size() & 0x7F));
        bytes[1] = static_cast<unsigned char>(name.size() >> 7);
    }
    name.copy(reinterpret_cast<char*>(bytes) + LengthBytes(name.size()), name.size());
    m_nameEnd = at + need;
    m_allNameBytes += need;
    return static_cast<uint32_t>(at + 1);
}

bool WatchRecords::Record(int wd, Parent parent, std::string_view wholePath)
{
    if (wd < 0)
        return false;
    Entry& entry = At(wd);
    const bool fresh = entry.name == 0;
    std::string_view name;
    if (parent != kNoParent) {
        const std::size_t slash = wholePath.rfind('/');
        name = slash == std::string_view::npos ? wholePath : wholePath.substr(slash + 1);
        if (name.size() > kLongestName)
            parent = kNoParent;
    }
    if (parent == kNoParent) {
        if (entry.name == kWhole && m_whole[wd] == wholePath)
            return fresh;
        DropName(wd, entry);
        entry = Entry{kNoParent, kWhole};
        m_whole[wd] = std::string(wholePath);
    } else {
        // Armed again at every rescan: the same parent and name stay as they are.
        if (entry.name != 0 && entry.name != kWhole && entry.parent == parent && NameAt(entry.name) == name)
            return fresh;
        DropName(wd, entry);
        entry = Entry{};
        if (m_unusedNameBytes > (1u << 20) && m_unusedNameBytes > m_allNameBytes / 2)
            Compact();
        const uint32_t place = AddName(name);
        if (place == 0) {
            entry = Entry{kNoParent, kWhole};
            m_whole[wd] = std::string(wholePath);
        } else {
            entry = Entry{parent, place};
        }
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
    return entry && entry->name != 0;
}

void WatchRecords::Forget(int wd)
{
    Entry* entry = Find(wd);
    if (!entry || entry->name == 0)
        return;
    DropName(wd, *entry);
    *entry = Entry{};
    --m_count;
    // A page whose descriptors are all gone goes back: the kernel hands out new descriptors
    // above the old ones, so a drive that keeps changing would leave its early pages empty.
    const std::size_t page = std::size_t(wd) / kEntriesPerPage;
    if (--m_entriesUsed[page] == 0)
        m_entries[page].reset();
}

std::size_t WatchRecords::Size() const { return m_count; }

WatchRecords::Place WatchRecords::PlaceOf(int wd) const
{
    Place place;
    const Entry* entry = Find(wd);
    if (!entry || entry->name == 0)
        return place;
    if (entry->name == kWhole) {
        place.whole = m_whole.find(wd)->second;
        return place;
    }
    place.parent = entry->parent;
    place.name = NameAt(entry->name);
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
                if (entries[i].name != 0)
                    wds.push_back(static_cast<int>(page * kEntriesPerPage + i));
        }
    return wds;
}

void WatchRecords::DropName(int wd, const Entry& entry)
{
    if (entry.name == kWhole) {
        m_whole.erase(wd);
    } else if (entry.name != 0) {
        const std::size_t length = NameAt(entry.name).size();
        m_unusedNameBytes += LengthBytes(length) + length;
    }
}

// Renamed and forgotten directories leave their old names behind: past half the names, the
// ones in use move together.
void WatchRecords::Compact()
{
    std::vector<Page> old;
    old.swap(m_names);
    m_nameEnd = m_allNameBytes = m_unusedNameBytes = 0;
    for (std::size_t page = 0; page < m_entries.size(); ++page)
        if (m_entries[page]) {
            auto* entries = reinterpret_cast<Entry*>(m_entries[page].get());
            for (std::size_t i = 0; i < kEntriesPerPage; ++i) {
                Entry& entry = entries[i];
                if (entry.name == 0 || entry.name == kWhole)
                    continue;
                // The packed names never take more room than before, so each one fits.
                entry.name = AddName(NameIn(old, entry.name));
            }
        }
}

}  // namespace platform
