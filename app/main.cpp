// Process entry: the application object's start-up and exit. "--help" and "--version" are
// answered before anything of the window exists, so they need no display; every other
// argument is ignored.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main_app.h"
#include "framework/display.h"
#include "platform/drives.h"
#include "platform/process_limits.h"

namespace {

constexpr const char* kUsage =
    "Usage: tarnwell [--help | --version]\n"
    "\n"
    "Shows how the space of each drive is used, directory by directory, in a window:\n"
    "a tree of drives and directories with their allocated sizes, scanned in the\n"
    "background, with commands to delete a directory tree or archive it as LHA.\n"
    "Arguments other than the two options are ignored.\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the name and version and exit\n"
    "\n"
    "Environment:\n"
    "  TARNWELL_DRIVES        the drives to show, as LETTER=FOLDER pairs separated by\n"
    "                         ';', for example \"C=/;D=/home;T=/tmp/x\"; replaces the\n"
    "                         automatic letters (/ is C:, each other mounted filesystem\n"
    "                         the next one). An entry whose folder is not an absolute\n"
    "                         path (D=home), or that is not LETTER=FOLDER, gives no\n"
    "                         drive and is named on standard error at start\n"
    "  TARNWELL_SCAN_HELPERS  the number of threads that read directories for a scan\n"
    "                         besides the scanner's own (0: one thread; at most 64);\n"
    "                         by default from the processor cores and the kind of disk\n"
    "  XDG_CONFIG_HOME        the folder of the settings file (default: ~/.config)\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/tarnwell.INI  the settings: label form, window place and font,\n"
    "                                 compress menu, the letters given to drives\n"
    "  libunlha32.so                  the archiver library, beside the program's\n"
    "                                 platform library\n"
    "\n"
    "Exit status:\n"
    "  0  the window was closed, or another copy is already running\n"
    "  1  no display could be opened, or the text of --help or --version\n"
    "     could not be written\n"
    "\n"
    "See tarnwell(1).\n";

// Ends the run where no display can be opened.
constexpr int kExitNoDisplay = 1;

// Writes the text; a failed write (a closed or full output) fails the run.
int Print(const char* text)
{
    bool ok = std::fputs(text, stdout) >= 0;
    ok = std::fflush(stdout) == 0 && ok;
    return ok ? 0 : 1;
}

}  // namespace

// The drive list's entries that give no drive would otherwise just be missing from the window.
void WarnAboutIgnoredDrives()
{
    const char* list = std::getenv(platform::kDriveListVariable);
    if (!list)
        return;
    for (const std::string& why : platform::IgnoredDriveListEntries(list))
        std::fprintf(stderr, "tarnwell: %s: %s\n", platform::kDriveListVariable, why.c_str());
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return Print(kUsage);
        if (std::strcmp(argv[i], "--version") == 0)
            return Print("Tarnwell " TARNWELL_VERSION "\n");
    }
    WarnAboutIgnoredDrives();
    framework::OpenDisplay(argc, argv, kExitNoDisplay);
    // Deep trees and the scanner's read-ahead need more descriptors than a session's default.
    platform::RaiseOpenFileLimit();
    return TheApp().Run(argc, argv);
}
