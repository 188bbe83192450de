#pragma once
// Runs a test body under a chosen system code page and reads program strings back as UTF-8,
// so expectations can be written as the source's own literals.
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace tarnwell::test {

class CodePageScope {
public:
    explicit CodePageScope(platform::CodePage page) : m_old(platform::ActiveCodePage())
    {
        platform::SetActiveCodePage(page);
    }
    ~CodePageScope() { platform::SetActiveCodePage(m_old); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;

private:
    platform::CodePage m_old;
};

// A program string in the active code page, decoded and written out as UTF-8.
inline std::string DecodedAsUtf8(std::string_view programText)
{
    std::string out;
    for (char32_t c : platform::ToUnicode(programText)) {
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
    return out;
}

inline const char* CodePageName(platform::CodePage page)
{
    return page == platform::CodePage::Cp932 ? "CP932" : "UTF-8";
}

}  // namespace tarnwell::test
