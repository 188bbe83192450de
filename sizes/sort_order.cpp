#include "sizes/sort_order.h"

#include <string_view>

#include "platform/codepage.h"
#include "sizes/dir_node.h"

namespace {

// One character of a name, mapped for the case-blind comparison; false at the end.
bool NextMappedChar(std::string_view s, std::size_t& pos, unsigned& mapped)
{
    if (pos >= s.size())
        return false;
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    const std::size_t len = platform::CharLength(s, pos);
    if (len == 1 && platform::IsDBCSLeadByte(c) && pos + 1 == s.size())
        return false;  // a lead byte without its trail byte ends the name
    if (len == 1 && (c < 0x80 || platform::ActiveCodePage() == platform::CodePage::Cp932))
        mapped = platform::LowerSingleByte(c);
    else
        mapped = platform::UpperMultiByte(platform::CharCode(s, pos, len));
    pos += len;
    return true;
}

}  // namespace

int CompareDirectoryNames(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    // While both names are plain ASCII, every byte is one character in either code page and
    // maps as LowerSingleByte does: the walk below would give the same answer, much slower.
    while (i < a.size() && j < b.size()) {
        unsigned ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca >= 0x80 || cb >= 0x80)
            break;
        if (ca - 'A' < 26u)
            ca += 32;
        if (cb - 'A' < 26u)
            cb += 32;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    for (;;) {
        unsigned ca = 0, cb = 0;
        const bool moreA = NextMappedChar(a, i, ca);
        const bool moreB = NextMappedChar(b, j, cb);
        if (!moreA || !moreB) {
            if (moreA == moreB)
                return 0;
            return moreA ? 1 : -1;  // the shorter name first
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
}

int CompareByName(intptr_t first, intptr_t second, intptr_t)
{
    return CompareDirectoryNames(reinterpret_cast<const CDirNode*>(first)->Name(),
                                 reinterpret_cast<const CDirNode*>(second)->Name());
}

int CompareBySize(intptr_t first, intptr_t second, intptr_t)
{
    const uint64_t a = reinterpret_cast<const CDirNode*>(first)->GetSize().GetAllocatedBytes();
    const uint64_t b = reinterpret_cast<const CDirNode*>(second)->GetSize().GetAllocatedBytes();
    return a > b ? -1 : 1;
}
