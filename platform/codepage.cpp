/*
 * Keeps one process-wide choice between UTF-8 and CP932, and steps through, case-maps and converts
 * text according to it. The choice is read from the locale at first use unless one was set before.
 * UTF-8 bytes go through one strict decoder, while CP932 goes through a pair of tables filled from
 * iconv when first needed, with Unicode as the meeting point. Character codes travel between the
 * functions as plain unsigned numbers whose meaning depends on the active page, so a code has to
 * be used under the page it was made under.
 */
#include "platform/codepage.h"

#include <atomic>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <wctype.h>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

CodePage PageFromLocale()
{
    // The empty name takes the character set from the environment, so the answer does not depend
    // on the program having called setlocale.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc)
        return CodePage::Utf8;
    // Copied into a string because the name belongs to the locale object, which is freed on the
    // next line.
    std::string codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    for (char& c : codeset)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    if (codeset == "CP932" || codeset == "SHIFT_JIS" || codeset == "SHIFT-JIS" || codeset == "SJIS" ||
        codeset == "WINDOWS-31J" || codeset == "MS932")
        return CodePage::Cp932;
    return CodePage::Utf8;
}

// -1 until the page is known, afterwards a CodePage value as an int.
std::atomic<int> g_page{-1};

// The gap between the two ranges holds the half-width katakana, 0xA1 to 0xDF, which are single
// bytes.
bool IsCp932Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Length of a well-formed UTF-8 sequence at pos (1 to 4), or 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t pos, char32_t* codeOut = nullptr)
{
    // Unchecked access: pos must lie inside s, since the first byte is read before any length
    // test.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    unsigned char c = b(0);
    if (c < 0x80) {
        if (codeOut)
            *codeOut = c;
        return 1;
    }
    std::size_t len;
    char32_t code;
    char32_t min;
    // min is the smallest code that needs this many bytes. Continuation bytes, 0xC0, 0xC1 and
    // anything above 0xF4 cannot start a sequence and give 0.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; code = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; code = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; code = c & 0x07; min = 0x10000; }
    else return 0;
    if (pos + len > s.size())
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b(i) & 0x3F);
    }
    // Bit patterns can be right and the code still illegal: E0 80 80 decodes to 0, below min
    // (overlong); ED A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives 0x110000, past the last
    // code point.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    if (codeOut)
        *codeOut = code;
    return len;
}

// Does no checking, so surrogates and values above 0x10FFFF are the caller's concern. U+3042 takes
// the three-byte branch and becomes E3 81 82.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// CP932 tables, built once from the C library's converter: code (byte or lead*256+trail) to
// Unicode, and back (the converter's own choice among duplicates).
struct Cp932Tables {
    std::vector<char32_t> toUnicode = std::vector<char32_t>(65536, 0);  // 0 = unmapped
    // A value above 0xFF stands for two bytes, lead first; a smaller one for a single byte.
    std::unordered_map<char32_t, uint16_t> fromUnicode;
};

// Returns 0 for every kind of failure, which the tables read as unmapped. inLen may be at most 4,
// the size of the local buffer.
char32_t ConvertOne(iconv_t cd, const unsigned char* in, std::size_t inLen)
{
    char inBuf[4];
    std::memcpy(inBuf, in, inLen);
    char32_t out[4] = {};
    char* inPtr = inBuf;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = inLen, outLeft = sizeof(out);
    // Puts the converter back into its initial state, so a failed earlier conversion cannot affect
    // this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Success means that the whole input was used and exactly one code point (4 of the 16 bytes)
    // came out. An input that yields two code points is treated as unmapped.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
        outLeft != sizeof(out) - sizeof(char32_t))
        return 0;
    return out[0];
}

const Cp932Tables& Cp932()
{
    // Initialised once even when several threads arrive together. The tables are deliberately left
    // allocated, so references to them stay valid until the process ends.
    static const Cp932Tables* tables = [] {
        auto* t = new Cp932Tables;
        iconv_t toU = iconv_open("UTF-32LE", "CP932");
        iconv_t fromU = iconv_open("CP932", "UTF-32LE");
        // ASCII is filled in without asking the converter, so 0x5C is a backslash and these codes
        // work when iconv has no CP932.
        for (unsigned c = 0; c < 0x80; ++c)
            t->toUnicode[c] = c;
        if (toU != reinterpret_cast<iconv_t>(-1)) {
            // Lead bytes are skipped and keep 0, because alone they are not characters.
            for (unsigned c = 0x80; c < 0x100; ++c) {
                if (IsCp932Lead(static_cast<unsigned char>(c)))
                    continue;
                unsigned char b = static_cast<unsigned char>(c);
                t->toUnicode[c] = ConvertOne(toU, &b, 1);
            }
            for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
                if (!IsCp932Lead(static_cast<unsigned char>(lead)))
                    continue;
                for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                    if (trail == 0x7F)
                        continue;
                    unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                    t->toUnicode[lead * 256 + trail] = ConvertOne(toU, pair, 2);
                }
            }
            iconv_close(toU);
        } else {
            // No converter: ASCII and half-width katakana still work.
            for (unsigned c = 0xA1; c <= 0xDF; ++c)
                t->toUnicode[c] = 0xFF61 + (c - 0xA1);
        }
        for (unsigned code = 0; code < 65536; ++code) {
            char32_t u = t->toUnicode[code];
            // Code 0 is the one entry where 0 is a real mapping, so U+0000 still gets its way
            // back.
            if (!u && code != 0)
                continue;
            // Several codes may decode to one character. The lowest of them gets here first and
            // makes the entry; the later ones are skipped.
            if (t->fromUnicode.count(u))
                continue;
            // The code itself is the fallback when there is no reverse converter or it fails.
            // Otherwise the converter's answer replaces it, which may be a different duplicate.
            uint16_t back = static_cast<uint16_t>(code);
            if (fromU != reinterpret_cast<iconv_t>(-1) && code >= 0x80) {
                char32_t in[1] = {u};
                unsigned char outBuf[4];
                char* inPtr = reinterpret_cast<char*>(in);
                char* outPtr = reinterpret_cast<char*>(outBuf);
                std::size_t inLeft = sizeof(in), outLeft = sizeof(outBuf);
                iconv(fromU, nullptr, nullptr, nullptr, nullptr);
                if (iconv(fromU, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
                    std::size_t n = sizeof(outBuf) - outLeft;
                    if (n == 1) back = outBuf[0];
                    else if (n == 2) back = static_cast<uint16_t>(outBuf[0] * 256 + outBuf[1]);
                }
            }
            t->fromUnicode.emplace(u, back);
        }
        if (fromU != reinterpret_cast<iconv_t>(-1))
            iconv_close(fromU);
        return t;
    }();
    return *tables;
}

// Uses a fixed locale, so the result does not change with the user's language. ASCII is handled
// before the locale is needed; without it, other characters come back unchanged.
char32_t UnicodeUpper(char32_t c)
{
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (!loc)
        return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
}

}  // namespace

CodePage ActiveCodePage()
{
    int page = g_page.load(std::memory_order_relaxed);
    if (page < 0) {
        page = static_cast<int>(PageFromLocale());
        g_page.store(page);
    }
    return static_cast<CodePage>(page);
}

void SetActiveCodePage(CodePage page) { g_page.store(static_cast<int>(page)); }

// Judges the byte alone. Under UTF-8 a true result does not promise a valid sequence, and
// CharLength may still count that byte as 1.
bool IsDBCSLeadByte(unsigned char c)
{
    if (ActiveCodePage() == CodePage::Cp932)
        return IsCp932Lead(c);
    return c >= 0xC2 && c <= 0xF4;
}

// Returns at least 1 in every case, even past the end, so loops that add the result always
// advance. A CP932 lead byte takes whatever byte follows as its trail; as the last byte of s it
// counts as 1.
std::size_t CharLength(std::string_view s, std::size_t pos)
{
    if (pos >= s.size())
        return 1;
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80)
        return 1;
    if (ActiveCodePage() == CodePage::Cp932)
        return (IsCp932Lead(c) && pos + 1 < s.size()) ? 2 : 1;
    std::size_t len = Utf8SequenceLength(s, pos);
    return len ? len : 1;
}

std::size_t FindChar(std::string_view s, char c, std::size_t from)
{
    // Walks from the start even when from is larger, because a byte in the middle cannot be
    // recognised as a trail byte. In CP932 the pair 83 5C ends in the code of a backslash, and a
    // plain byte search would split the character there.
    for (std::size_t i = 0; i < s.size(); i += CharLength(s, i))
        if (i >= from && s[i] == c)
            return i;
    return std::string_view::npos;
}

std::size_t FindLastChar(std::string_view s, char c)
{
    // Scans forward and remembers the last hit, for the same reason: going backwards, a trail byte
    // looks like a character of its own.
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < s.size(); i += CharLength(s, i))
        if (s[i] == c)
            found = i;
    return found;
}

std::string ToUpperSingleByte(std::string_view s)
{
    std::string out(s);
    // Stepping by character protects trail bytes in the range a to z, as in the CP932 pair 83 61.
    // The replacements keep the length, so the walk stays aligned.
    for (std::size_t i = 0; i < out.size(); i += CharLength(out, i))
        if (out[i] >= 'a' && out[i] <= 'z')
            out[i] = static_cast<char>(out[i] - 32);
    return out;
}

unsigned LowerSingleByte(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32u : c; }

unsigned CharCode(std::string_view s, std::size_t pos, std::size_t len)
{
    if (pos >= s.size())
        return 0;
    len = std::min(len, s.size() - pos);
    if (ActiveCodePage() == CodePage::Cp932) {
        unsigned code = 0;
        for (std::size_t i = 0; i < len && i < 2; ++i)
            code = code * 256 + static_cast<unsigned char>(s[pos + i]);
        return code;
    }
    char32_t code = 0;
    // The view is cut at pos + len so the decoder cannot read beyond the character asked for; the
    // test below also rejects a len longer than the sequence.
    std::size_t n = Utf8SequenceLength(s.substr(0, pos + len), pos, &code);
    // 0x110000 lies just past the last code point, so a stray byte cannot be mistaken for a
    // character: FF becomes 0x1100FF.
    if (n == 0 || n != len)
        return static_cast<unsigned char>(s[pos]) | 0x110000u;
    return code;
}

// Under CP932 the way leads through Unicode and back: 0x8281 is U+FF41, its upper case U+FF21, and
// that is 0x8260. If any step has no answer, the code comes back unchanged.
unsigned UpperMultiByte(unsigned code)
{
    if (ActiveCodePage() == CodePage::Utf8) {
        if (code > 0x10FFFF)
            return code;
        return UnicodeUpper(code);
    }
    if (code > 0xFFFF)
        return code;
    const Cp932Tables& t = Cp932();
    char32_t u = t.toUnicode[code];
    if (!u)
        return code;
    char32_t up = UnicodeUpper(u);
    // Returning here, without the reverse lookup, keeps a duplicate code as it is and does not
    // swap it for the converter's preferred one.
    if (up == u)
        return code;
    auto it = t.fromUnicode.find(up);
    if (it == t.fromUnicode.end() || (code > 0xFF) != (it->second > 0xFF))
        return code;  // keep the character's width in bytes
    return it->second;
}

std::u32string ToUnicode(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    if (ActiveCodePage() == CodePage::Cp932) {
        const Cp932Tables& t = Cp932();
        for (std::size_t i = 0; i < s.size();) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (IsCp932Lead(c)) {
                if (i + 1 < s.size()) {
                    // For an unmapped pair just the lead byte is replaced, and the next byte is
                    // decoded on its own: 81 20 gives U+FFFD and a space.
                    char32_t u = t.toUnicode[c * 256 + static_cast<unsigned char>(s[i + 1])];
                    if (u) {
                        out.push_back(u);
                        i += 2;
                        continue;
                    }
                }
                out.push_back(kReplacement);
                ++i;
                continue;
            }
            char32_t u = t.toUnicode[c];
            out.push_back(u || c == 0 ? u : kReplacement);
            ++i;
        }
        return out;
    }
    for (std::size_t i = 0; i < s.size();) {
        char32_t code = 0;
        std::size_t n = Utf8SequenceLength(s, i, &code);
        // Moves on by one byte, so E3 81 at the end of the string gives two replacement
        // characters.
        if (n == 0) {
            out.push_back(kReplacement);
            ++i;
        } else {
            out.push_back(code);
            i += n;
        }
    }
    return out;
}

std::string FromUnicode(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size());
    if (ActiveCodePage() == CodePage::Cp932) {
        const Cp932Tables& t = Cp932();
        for (char32_t c : s) {
            auto it = t.fromUnicode.find(c);
            if (it == t.fromUnicode.end()) {
                out.push_back('?');
            } else if (it->second > 0xFF) {
                out.push_back(static_cast<char>(it->second >> 8));
                out.push_back(static_cast<char>(it->second & 0xFF));
            } else {
                out.push_back(static_cast<char>(it->second));
            }
        }
        return out;
    }
    for (char32_t c : s) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            out.push_back('?');
        else
            AppendUtf8(out, c);
    }
    return out;
}

std::string FromUtf8(std::string_view utf8)
{
    if (ActiveCodePage() == CodePage::Utf8)
        return std::string(utf8);
    // Decoded here and not with ToUnicode, which would read the bytes as CP932 at this point.
    std::u32string wide;
    wide.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t code = 0;
        std::size_t n = Utf8SequenceLength(utf8, i, &code);
        wide.push_back(n ? code : kReplacement);
        i += n ? n : 1;
    }
    return FromUnicode(wide);
}

std::string EncodeCharCode(unsigned code)
{
    std::string out;
    if (ActiveCodePage() == CodePage::Cp932) {
        if (code > 0xFF)
            out.push_back(static_cast<char>((code >> 8) & 0xFF));
        out.push_back(static_cast<char>(code & 0xFF));
        return out;
    }
    // Gives back the stray byte that CharCode marked: 0x1100FF becomes FF. The second test is
    // needed because real characters such as U+10000 share a bit with the mark.
    if (code & 0x110000u && code > 0x10FFFF) {
        out.push_back(static_cast<char>(code & 0xFF));
        return out;
    }
    AppendUtf8(out, code);
    return out;
}

}  // namespace platform
