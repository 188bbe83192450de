// Program strings (system code page) <-> the UI's text. Qt-free interface; the QString
// forms live in text_qt.h for the framework's own use.
#pragma once

#include <string>
#include <string_view>

namespace framework {

// UTF-8 text for the UI: invalid bytes become U+FFFD (shown, never written back).
std::string ProgramToUtf8(std::string_view programText);
// UI text (UTF-8) back to the code page; characters the code page cannot hold become '?'.
std::string Utf8ToProgram(std::string_view utf8);

} // namespace framework
