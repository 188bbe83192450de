// LOGFONTA <-> QFont (framework-internal, UI thread).
#pragma once

#include <QFont>

#include "framework/font.h"

namespace framework {

// Registers the substitutes of the Japanese template faces (once).
void InstallFontSubstitutions();
QFont ToQFont(const LOGFONTA& lf);
// The description of font. Fields Qt cannot hold (escapement, orientation, character set,
// precisions, pitch bits, a positive height) are taken from keep when it is given and
// describes the same face, so a description survives a round trip unchanged.
LOGFONTA FromQFont(const QFont& font, const LOGFONTA* keep = nullptr);

} // namespace framework
