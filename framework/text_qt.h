// QString conversions for the framework's widgets (framework-internal).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace framework {

QString ToQString(std::string_view programText);
std::string FromQString(const QString& text);

} // namespace framework
