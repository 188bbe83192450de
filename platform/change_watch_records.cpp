#include "platform/change_watch_records.h"

#include <algorithm>

namespace platform {

WatchRecords::Entry* WatchRecords::Find(int wd) const
{
    if (wd < 0 || std::size_t(wd) / kEntryPage >= m_entries.size() || !m_entries[std::size_t(wd) / kEntryPage])
        return nullptr;
    return &m_entries[std::size_t(wd) / kEntryPage][std::size_t(wd) % kEntryPage];
}

WatchRecords::Entry& WatchRecords::At(int wd)
{
    const std::size_t page = std::size_t(wd) / kEntryPage;
    if (page >= m_entries.size())
        m_entries.resize(page + 1);
    if (!m_entries[page])
        m_entries[page] = std::make_unique<Entry[]>(kEntryPage);
    return m_entries[page][std::size_t(wd) % kEntryPage];
}

std::string_view WatchRecords::NameOf(const Entry& entry) const
{
    const uint32_t place = entry.name - 1;
    return std::string_view(m_names[place >> 16].get() + (place & 0xFFFF), entry.length);
}

uint32_t WatchRecords::AddName(std::string_view name)
{
    if (m_names.empty() || m_nameBytes + name.size() > kNamePage) {
        m_names.push_back(std::make_unique<char[]>(kNamePage));
        m_nameBytes = 0;
    }
    const uint32_t place = static_cast<uint32_t>((m_names.size() - 1) << 16 | m_nameBytes);
    name.copy(m_names.back().get() + m_nameBytes, name.size());
    m_nameBytes += name.size();
    m_allNameBytes += name.size();
    return place + 1;
}

bool WatchRecords::Record(int wd, uint64_t parent, std::string_view wholePath)
{
    if (wd < 0)
        return false;
    Entry& entry = At(wd);
    const bool fresh = entry.name == 0;
    if (parent == kNoParent) {
        if (entry.name == kWhole && m_whole[wd] == wholePath)
            return fresh;
        DropName(wd, entry);
        entry = Entry{kNoParent, kWhole, 0};
        m_whole[wd] = std::string(wholePath);
    } else {
        const std::size_t slash = wholePath.rfind('/');
        std::string_view name = slash == std::string_view::npos ? wholePath : wholePath.substr(slash + 1);
        name = name.substr(0, kNamePage);
        // Armed again at every rescan: the same parent and name stay as they are.
        if (entry.name != 0 && entry.name != kWhole && entry.parent == parent && NameOf(entry) == name)
            return fresh;
        DropName(wd, entry);
        if (m_unusedNameBytes > (1u << 20) && m_unusedNameBytes > m_allNameBytes / 2)
            Compact();
        entry = Entry{parent, AddName(name), static_cast<uint32_t>(name.size())};
    }
    if (fresh)
        ++m_count;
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
    place.name = NameOf(*entry);
    return place;
}

std::vector<int> WatchRecords::Descriptors() const
{
    std::vector<int> wds;
    wds.reserve(m_count);
    for (std::size_t page = 0; page < m_entries.size(); ++page)
        if (m_entries[page])
            for (std::size_t i = 0; i < kEntryPage; ++i)
                if (m_entries[page][i].name != 0)
                    wds.push_back(static_cast<int>(page * kEntryPage + i));
    return wds;
}

void WatchRecords::DropName(int wd, Entry& entry)
{
    if (entry.name == kWhole)
        m_whole.erase(wd);
    else if (entry.name != 0)
        m_unusedNameBytes += entry.length;
}

// Renamed and forgotten directories leave their old names behind: past half the names, the
// ones in use move together.
void WatchRecords::Compact()
{
    std::vector<std::unique_ptr<char[]>> old;
    old.swap(m_names);
    m_nameBytes = m_allNameBytes = m_unusedNameBytes = 0;
    for (auto& page : m_entries)
        if (page)
            for (std::size_t i = 0; i < kEntryPage; ++i) {
                Entry& entry = page[i];
                if (entry.name == 0 || entry.name == kWhole)
                    continue;
                const uint32_t place = entry.name - 1;
                entry.name = AddName(std::string_view(old[place >> 16].get() + (place & 0xFFFF), entry.length));
            }
}

}  // namespace platform
