#pragma once
// The system code page: the locale's character set, UTF-8 or CP932. Program strings are byte
// strings in this code page; these routines walk them character by character.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class CodePage { Utf8, Cp932 };

// Follows the locale's character set: CP932/SHIFT_JIS/WINDOWS-31J -> Cp932, else Utf8.
CodePage ActiveCodePage();
void SetActiveCodePage(CodePage page);  // tests

// CP932: 0x81-0x9F, 0xE0-0xFC; UTF-8: the first byte of a multi-byte sequence.
bool IsDBCSLeadByte(unsigned char c);
// Bytes of the character at pos: >= 1, never past the end of s.
std::size_t CharLength(std::string_view s, std::size_t pos);
// Double-byte aware searches for a single-byte character; npos if none.
std::size_t FindChar(std::string_view s, char c, std::size_t from = 0);
std::size_t FindLastChar(std::string_view s, char c);

// ASCII a-z only; multi-byte characters untouched.
std::string ToUpperSingleByte(std::string_view s);
// The single-byte lower-case table of the code page (ASCII letters only).
unsigned LowerSingleByte(unsigned char c);
// Cp932: lead*256+trail; Utf8: the code point (an invalid sequence: its first byte | 0x110000).
unsigned CharCode(std::string_view s, std::size_t pos, std::size_t len);
// Upper case of one multi-byte character code as CharCode gives it.
unsigned UpperMultiByte(unsigned code);

// Invalid bytes become U+FFFD each.
std::u32string ToUnicode(std::string_view s);
// Characters the code page cannot carry become '?'.
std::string FromUnicode(std::u32string_view s);

// The source's literals are UTF-8; a program string must be in the active code page, or a
// CP932 system shows every built-in Japanese text as mojibake. Identity under UTF-8.
std::string FromUtf8(std::string_view utf8);

// Encodes one character of the active code page from its CharCode value (the inverse of
// CharCode for valid characters).
std::string EncodeCharCode(unsigned code);

}  // namespace platform
