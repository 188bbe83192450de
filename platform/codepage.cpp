#include "platform/codepage.h"
namespace platform {
static CodePage g_page = CodePage::Utf8;
CodePage ActiveCodePage() { return g_page; }
void SetActiveCodePage(CodePage p) { g_page = p; }
bool IsDBCSLeadByte(unsigned char c) { return g_page == CodePage::Cp932 ? ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) : c >= 0xC0; }
std::size_t CharLength(std::string_view s, std::size_t pos) { return pos + 1 < s.size() && IsDBCSLeadByte(s[pos]) ? 2 : 1; }
std::size_t FindChar(std::string_view s, char c, std::size_t from) { for (std::size_t i = from; i < s.size(); i += CharLength(s, i)) if (s[i] == c) return i; return std::string_view::npos; }
std::size_t FindLastChar(std::string_view s, char c) { std::size_t r = std::string_view::npos; for (std::size_t i = 0; i < s.size(); i += CharLength(s, i)) if (s[i] == c) r = i; return r; }
std::string ToUpperSingleByte(std::string_view s) { std::string r(s); for (std::size_t i = 0; i < r.size(); i += CharLength(r, i)) if (r[i] >= 'a' && r[i] <= 'z') r[i] -= 32; return r; }
unsigned LowerSingleByte(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
unsigned CharCode(std::string_view s, std::size_t pos, std::size_t len) { unsigned v = 0; for (std::size_t i = 0; i < len; ++i) v = v * 256 + static_cast<unsigned char>(s[pos + i]); return v; }
unsigned UpperMultiByte(unsigned code) { return code; }
std::u32string ToUnicode(std::string_view s) { std::u32string r; for (unsigned char c : s) r.push_back(c); return r; }
std::string FromUnicode(std::u32string_view s) { std::string r; for (char32_t c : s) r.push_back(c < 0x80 ? char(c) : '?'); return r; }
std::string EncodeCharCode(unsigned code) { return std::string(1, char(code)); }
}  // namespace platform
