// The toolkit's own texts in Japanese (framework-internal, UI thread).
#pragma once

namespace framework {

// Loads the toolkit's Japanese translation once a QApplication exists (once), so the
// standard dialogs and buttons speak the program's language.
void InstallQtTranslation();

} // namespace framework
