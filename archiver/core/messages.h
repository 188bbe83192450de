#pragma once
// The library's own texts: Japanese, in the system code page, as the program's are.
#include <string>
#include <string_view>

namespace lha {

// A fixed text, converted from Unicode to the system code page.
std::string Text(std::u32string_view s);
// Why a system call failed, in the user's words.
std::string ErrorText(int err);
// A failure on a path: "<path><verb>: <reason>". With a path too long for the system (or for a
// report buffer to keep the words after it), the reason comes first: "<reason>: <path><verb>".
std::string PathFailure(const std::string& path, const std::string& verb, int err);

}  // namespace lha
