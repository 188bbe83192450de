#pragma once
// Runs a test body under a chosen system code page and reads program strings back as UTF-8,
// so expectations can be written as the source's own literals.
#include <QString>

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
    const std::u32string text = platform::ToUnicode(programText);
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

inline const char* CodePageName(platform::CodePage page)
{
    return page == platform::CodePage::Cp932 ? "CP932" : "UTF-8";
}

}  // namespace tarnwell::test
