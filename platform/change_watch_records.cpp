#include "platform/change_watch_records.h"

#include <algorithm>

namespace platform {

bool WatchRecords::Record(int wd, uint64_t parent, std::string_view wholePath)
{
    if (wd < 0)
        return false;
    if (std::size_t(wd) >= m_entries.size())
        m_entries.resize(std::max<std::size_t>(std::size_t(wd) + 1, m_entries.size() * 2));
    Entry& entry = m_entries[wd];
    const bool fresh = entry.name == 0;
    if (parent == kNoParent) {
        if (entry.name == kWhole && m_whole[wd] == wholePath)
            return fresh;
        DropName(entry);
        entry = Entry{kNoParent, kWhole, 0};
        m_whole[wd] = std::string(wholePath);
    } else {
        const std::size_t slash = wholePath.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? wholePath : wholePath.substr(slash + 1);
        // Armed again at every rescan: the same parent and name stay as they are.
        if (entry.name != 0 && entry.name != kWhole && entry.parent == parent &&
            std::string_view(m_names).substr(entry.name - 1, entry.length) == name)
            return fresh;
        DropName(entry);
        if (m_unusedNameBytes > (1u << 20) && m_unusedNameBytes > m_names.size() / 2)
            Compact();
        entry = Entry{parent, static_cast<uint32_t>(m_names.size() + 1), static_cast<uint32_t>(name.size())};
        m_names.append(name);
    }
    if (fresh)
        ++m_count;
    return fresh;
}

bool WatchRecords::Has(int wd) const
{
    return wd >= 0 && std::size_t(wd) < m_entries.size() && m_entries[wd].name != 0;
}

void WatchRecords::Forget(int wd)
{
    if (!Has(wd))
        return;
    DropName(m_entries[wd]);
    m_entries[wd] = Entry{};
    --m_count;
}

std::size_t WatchRecords::Size() const { return m_count; }

WatchRecords::Place WatchRecords::PlaceOf(int wd) const
{
    Place place;
    if (!Has(wd))
        return place;
    const Entry& entry = m_entries[wd];
    if (entry.name == kWhole) {
        place.whole = m_whole.find(wd)->second;
        return place;
    }
    place.parent = entry.parent;
    place.name = std::string_view(m_names).substr(entry.name - 1, entry.length);
    return place;
}

std::vector<int> WatchRecords::Descriptors() const
{
    std::vector<int> wds;
    wds.reserve(m_count);
    for (std::size_t wd = 0; wd < m_entries.size(); ++wd)
        if (m_entries[wd].name != 0)
            wds.push_back(static_cast<int>(wd));
    return wds;
}

void WatchRecords::DropName(Entry& entry)
{
    if (entry.name == kWhole)
        m_whole.erase(static_cast<int>(&entry - m_entries.data()));
    else if (entry.name != 0)
        m_unusedNameBytes += entry.length;
}

// Renamed and forgotten directories leave their old names behind: past half the names, the
// ones in use move together.
void WatchRecords::Compact()
{
    std::string names;
    names.reserve(m_names.size() - m_unusedNameBytes);
    for (Entry& entry : m_entries)
        if (entry.name != 0 && entry.name != kWhole) {
            const std::size_t at = names.size();
            names.append(m_names, entry.name - 1, entry.length);
            entry.name = static_cast<uint32_t>(at + 1);
        }
    m_names.swap(names);
    m_unusedNameBytes = 0;
}

}  // namespace platform
