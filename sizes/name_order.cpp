#include "sizes/name_order.h"

#include <algorithm>
#include <bit>
#include <new>

#include "platform/virtual_memory.h"
#include "sizes/sort_order.h"

namespace {

constexpr std::size_t kPassedPiece = 16384;   // places: 64 KB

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
    m_count = n;
    m_ownPages = n >= kPassedPiece;
    if (m_ownPages) {
        m_rank = static_cast<uint32_t*>(platform::VirtualAlloc(n * sizeof(uint32_t)));
        if (!m_rank)
            throw std::bad_alloc();
    } else {
        m_rank = new uint32_t[n];
    }
    for (std::size_t r = 0; r < n; ++r)
        m_rank[keys[r].Index()] = static_cast<uint32_t>(r);
    m_inserted.assign((n + 63) / 64, 0);
    m_wordCounts.assign(m_inserted.size() + 1, 0);
}

CNameOrder::~CNameOrder()
{
    if (m_ownPages)
        platform::VirtualFree(m_rank, m_count * sizeof(uint32_t));
    else
        delete[] m_rank;
}

void CNameOrder::Passed(std::size_t index)
{
    // Whole pages: the pieces start at multiples of 64 KB of the list's own pages.
    const std::size_t end = index + 1;
    if (m_ownPages && end % kPassedPiece == 0)
        platform::VirtualDecommit(m_rank + (end - kPassedPiece), kPassedPiece * sizeof(uint32_t));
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
