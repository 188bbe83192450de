/*
 * Tests prefixes and cuts text into parts at a separator, with the caller's pos as the only state
 * between calls. The two public splitters differ just in how they find the separator, by plain
 * byte search or through FindChar; the shared helper then cuts the part and moves pos. The parts
 * are views into the caller's text, which must outlive them.
 */
#include "platform/text.h"

#include "platform/codepage.h"

namespace platform {

// substr clamps to the length of s, so a text shorter than the prefix compares unequal, and an
// empty prefix matches everything.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

namespace {

std::string_view PartEndingAt(std::string_view text, std::size_t& pos, std::size_t end)
{
    // Without this, npos + 1 would wrap to 0 and a caller's loop would start over. For "a,b" split
    // at a comma, pos goes 0, 2, 4, and 4 is past the size of 3, which ends the loop.
    if (end == std::string_view::npos)
        end = text.size();
    // substr throws std::out_of_range when pos is beyond text.size(), so callers must stop once
    // pos has passed the end.
    std::string_view part = text.substr(pos, end - pos);
    pos = end + 1;
    return part;
}

}  // namespace

std::string_view NextPart(std::string_view text, std::size_t& pos, char separator)
{
    return PartEndingAt(text, pos, text.find(separator, pos));
}

std::string_view NextProgramPart(std::string_view text, std::size_t& pos, char separator)
{
    return PartEndingAt(text, pos, FindChar(text, separator, pos));
}

}  // namespace platform
