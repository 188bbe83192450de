#include "sizes/name_order.h"

#include <algorithm>
#include <bit>

#include "sizes/sort_order.h"

namespace {

// The first 12 characters of a name, folded as CompareDirectoryNames folds plain ASCII, most
// significant first and zero after the end: where two names are plain ASCII that far and
// their prefixes differ, the prefixes decide. Sixteen bytes, for a directory of a hundred
// thousand subdirectories holds as many while they are sorted.
struct Key {
    uint64_t high = 0;
    uint32_t low = 0;
    uint32_t index = 0;   // the listing's, below kNotPlain

    static constexpr uint32_t kNotPlain = 0x80000000u;
    bool Plain() const { return (index & kNotPlain) == 0; }
    uint32_t Index() const { return index & ~kNotPlain; }
};
static_assert(sizeof(Key) == 16);

Key KeyOf(std::string_view name, uint32_t index)
{
    Key k;
    k.index = index;
    const std::size_t n = std::min<std::size_t>(12, name.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) {
            k.index |= Key::kNotPlain;
            break;
        }
        if (c - 'A' < 26u)
            c += 32;
        if (i < 8)
            k.high |= static_cast<uint64_t>(c) << (56 - 8 * i);
        else
            k.low |= static_cast<uint32_t>(c) << (24 - 8 * (i - 8));
    }
    return k;
}

}  // namespace

CNameOrder::CNameOrder(std::size_t count, NameAt nameAt, const void* names)
{
    const std::size_t n = count;
    std::vector<Key> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        keys.push_back(KeyOf(nameAt(names, i), static_cast<uint32_t>(i)));
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.Plain() && b.Plain() && (a.high != b.high || a.low != b.low))
            return a.high != b.high ? a.high < b.high : a.low < b.low;
        const int c = CompareDirectoryNames(nameAt(names, a.Index()), nameAt(names, b.Index()));
        return c != 0 ? c < 0 : a.Index() < b.Index();
    });
    m_rank.resize(n);
    for (std::size_t r = 0; r < n; ++r)
        m_rank[keys[r].Index()] = static_cast<uint32_t>(r);
    m_inserted.assign((n + 63) / 64, 0);
    m_wordCounts.assign(m_inserted.size() + 1, 0);
}

std::size_t CNameOrder::RowAmongInserted(std::size_t index) const
{
    const std::size_t place = m_rank[index], word = place / 64;
    std::size_t count = static_cast<std::size_t>(std::popcount(m_inserted[word] & ((uint64_t(1) << (place % 64)) - 1)));
    for (std::size_t i = word; i > 0; i &= i - 1)
        count += m_wordCounts[i];
    return count;
}

void CNameOrder::MarkInserted(std::size_t index)
{
    const std::size_t place = m_rank[index], word = place / 64;
    m_inserted[word] |= uint64_t(1) << (place % 64);
    for (std::size_t i = word + 1; i < m_wordCounts.size(); i += i & (0 - i))
        ++m_wordCounts[i];
}
