/*
 * Converts file names between their bytes on disk and the form the program sees, in which a
 * backslash is a path separator. Bytes that would be misread there become escape characters,
 * chosen by the active code page, and ProgramNameToNative turns them back. Native characters that
 * already look like escapes are escaped byte by byte, so the way back restores the original name.
 */
#include "platform/native_names.h"

#include <cstring>

#include "platform/codepage.h"

namespace platform {

namespace {

constexpr char32_t kEscapeBase = 0xF000;  // U+F000 + byte, in the private use area

// U+F000 to U+F0FF take three bytes in UTF-8, so other lengths are ruled out before decoding. The
// byte is set only on true.
bool IsUtf8Escape(std::string_view s, std::size_t pos, std::size_t len, unsigned& byte)
{
    if (len != 3)
        return false;
    unsigned code = CharCode(s, pos, len);
    if (code < kEscapeBase || code > kEscapeBase + 0xFF)
        return false;
    byte = code - kEscapeBase;
    return true;
}

// A backslash, 0x5C, becomes U+F05C, written EF 81 9C.
void AppendUtf8Escape(std::string& out, unsigned char byte)
{
    char32_t c = kEscapeBase + byte;
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

// CP932: the user-defined leads 0xF0 and 0xF1 carry one byte each: lead 0xF0 + (byte >> 7),
// trail from the first 128 trail values.
constexpr unsigned char kCp932EscapeLead = 0xF0;

// Skips 0x7F, which is no valid trail: 62 gives 0x7E, 63 gives 0x80 and 127 gives 0xC0.
unsigned char Cp932EscapeTrail(unsigned i) { return static_cast<unsigned char>(i < 63 ? 0x40 + i : 0x80 + (i - 63)); }

bool Cp932TrailIndex(unsigned char t, unsigned& i)
{
    if (t >= 0x40 && t <= 0x7E) { i = t - 0x40u; return true; }
    if (t >= 0x80 && t <= 0xC0) { i = 63u + (t - 0x80u); return true; }
    return false;
}

// 0x5C has index 92 and becomes F0 9D. The trail can itself be 0x5C (0x9C becomes F1 5C), so
// program names must be split by character, not by byte.
void AppendCp932Escape(std::string& out, unsigned char byte)
{
    out.push_back(static_cast<char>(kCp932EscapeLead + (byte >> 7)));
    out.push_back(static_cast<char>(Cp932EscapeTrail(byte & 0x7F)));
}

}  // namespace

std::string NativeNameToProgram(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    AppendNativeNameToProgram(out, name);
    return out;
}

// False means conversion would change nothing; true only means it might. In UTF-8 each escape
// look-alike starts with 0xEF, but so do other characters.
bool NativeNameNeedsEscape(std::string_view name)
{
    if (ActiveCodePage() != CodePage::Cp932) {
        // Every listed name passes here: two library scans beat a byte loop.
        return std::memchr(name.data(), '\\', name.size()) ||
               std::memchr(name.data(), 0xEF, name.size());
    }
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\' || c >= 0x80)
            return true;
    }
    return false;
}

void AppendNativeNameToProgram(std::string& out, std::string_view name)
{
    if (ActiveCodePage() == CodePage::Cp932) {
        for (std::size_t i = 0; i < name.size();) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            std::size_t len = CharLength(name, i);
            if (len == 2) {
                // Both bytes are escaped, or decoding would take the pair for an escape: F0 40
                // becomes F1 B1 F0 81.
                if (c == kCp932EscapeLead || c == kCp932EscapeLead + 1) {
                    AppendCp932Escape(out, c);
                    AppendCp932Escape(out, static_cast<unsigned char>(name[i + 1]));
                } else {
                    out.append(name.substr(i, 2));
                }
            } else if (c == '\\' || IsDBCSLeadByte(c)) {
                // A lone lead byte at the end would take the next separator as its trail.
                AppendCp932Escape(out, c);
            } else {
                out.push_back(static_cast<char>(c));
            }
            i += len;
        }
        return;
    }
    for (std::size_t i = 0; i < name.size();) {
        std::size_t len = CharLength(name, i);
        unsigned byte;
        if (len == 1 && name[i] == '\\') {
            AppendUtf8Escape(out, '\\');
        } else if (IsUtf8Escape(name, i, len, byte)) {
            // A native U+F05C becomes three escapes, nine bytes in all, and so does not come back
            // as a backslash.
            for (std::size_t k = 0; k < len; ++k)
                AppendUtf8Escape(out, static_cast<unsigned char>(name[i + k]));
        } else {
            out.append(name.substr(i, len));
        }
        i += len;
    }
}

// The result can hold a slash or a zero byte, since U+F02F decodes to "/"; whether it is a single
// name is for ValidNativeLeaf to tell.
std::string ProgramNameToNative(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    bool cp932 = ActiveCodePage() == CodePage::Cp932;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t len = CharLength(name, i);
        unsigned byte;
        unsigned index;
        if (cp932 && len == 2 &&
            (static_cast<unsigned char>(name[i]) == kCp932EscapeLead ||
             static_cast<unsigned char>(name[i]) == kCp932EscapeLead + 1) &&
            Cp932TrailIndex(static_cast<unsigned char>(name[i + 1]), index)) {
            // The lead gives the top bit and the trail the low seven: F1 B1 is 0x80 | 0x70 = 0xF0.
            out.push_back(static_cast<char>(((static_cast<unsigned char>(name[i]) - kCp932EscapeLead) << 7) | index));
        } else if (!cp932 && IsUtf8Escape(name, i, len, byte)) {
            out.push_back(static_cast<char>(byte));
        } else {
            out.append(name.substr(i, len));
        }
        i += len;
    }
    return out;
}

}  // namespace platform
