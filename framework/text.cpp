/*
 * Converts between code page strings and Qt text by way of UTF-32; the UTF-8 functions are thin
 * wrappers over the QString pair.
 */
#include "framework/text.h"
#include "framework/text_qt.h"

#include <QList>

#include "platform/codepage.h"

namespace framework {

QString ToQString(std::string_view programText)
{
    std::u32string wide = platform::ToUnicode(programText);
    return QString::fromUcs4(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string FromQString(const QString& text)
{
    QList<uint> ucs4 = text.toUcs4();
    // One element per code point, so a surrogate pair in the QString reaches FromUnicode as one
    // character.
    std::u32string wide(ucs4.begin(), ucs4.end());
    return platform::FromUnicode(wide);
}

std::string ProgramToUtf8(std::string_view programText)
{
    return ToQString(programText).toStdString();
}

std::string Utf8ToProgram(std::string_view utf8)
{
    return FromQString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

} // namespace framework
