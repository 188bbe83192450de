// The help key, installed on the toolkit's application by the first window of ours it shows.
#pragma once

// Installs the key filter once; does nothing before the QApplication exists. Building a dialog
// and showing a message box call it, so every window that can take F1 has it.
void InstallHelpKey();
