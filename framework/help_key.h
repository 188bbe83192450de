// The help key, installed on the toolkit's application once it exists.
#pragma once

// Installs the key filter once; does nothing before the QApplication exists (the application
// object may predate it, so building a dialog installs it too).
void InstallHelpKey();
