#pragma once
// Small text helpers shared by the platform layer and the program: a prefix test, and the
// parts of a text between separators.
#include <cstddef>
#include <string_view>

namespace platform {

bool StartsWith(std::string_view s, std::string_view prefix);

// The part of text from pos up to the next separator, or up to the end when none follows;
// pos moves past that separator (to text.size() + 1 after the last part). A loop while
// pos <= text.size() sees every part, empty ones included; while pos < text.size() leaves out
// the empty part after a final separator.
std::string_view NextPart(std::string_view text, std::size_t& pos, char separator);
// The same for a text in the system code page (a program path): a trail byte that equals the
// separator does not split.
std::string_view NextProgramPart(std::string_view text, std::size_t& pos, char separator);

}  // namespace platform
