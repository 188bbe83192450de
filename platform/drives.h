#pragma once
// The drive namespace: letters A to Z mapped to native directories. The translation of program
// paths through them is in program_paths.h, the mounts behind the automatic letters in
// mount_table.h; both come with this header.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mount_table.h"
#include "platform/program_paths.h"

namespace platform {

// The letters A to Z.
constexpr int kDriveLetters = 26;

// GetDriveTypeA's answers.
constexpr unsigned DRIVE_UNKNOWN = static_cast<unsigned>(DriveType::Unknown),
                   DRIVE_NO_ROOT_DIR = static_cast<unsigned>(DriveType::NoRootDir),
                   DRIVE_REMOVABLE = static_cast<unsigned>(DriveType::Removable),
                   DRIVE_FIXED = static_cast<unsigned>(DriveType::Fixed),
                   DRIVE_REMOTE = static_cast<unsigned>(DriveType::Remote),
                   DRIVE_CDROM = static_cast<unsigned>(DriveType::Cdrom),
                   DRIVE_RAMDISK = static_cast<unsigned>(DriveType::Ramdisk);

// GetLogicalDrives: bit 0 = A.
uint32_t GetLogicalDrives();
// GetDriveTypeA: "C:\" (also "C:" or "C").
unsigned GetDriveTypeA(std::string_view rootPath);

// The native root of a letter ("" if no drive), without a final slash except for "/".
std::string NativeRoot(char letter);

// The environment variable that replaces the automatic letters with a list.
constexpr const char* kDriveListVariable = "TARNWELL_DRIVES";

// "C=/;D=/home;T=/tmp/x" (what TARNWELL_DRIVES holds); replaces all letters. Configured from
// the environment, the directories stored as connected join at their letters the list left free.
void ConfigureDrivesFromList(std::string_view mapping);
// The entries of such a list that give no drive, each quoted with the reason: not of the form
// LETTER=FOLDER, or a folder that is not an absolute path. Empty entries are no mistake.
std::vector<std::string> IgnoredDriveListEntries(std::string_view mapping);
// Automatic letters from a mount table; letters kept in the settings file's "Drives" section
// stay with their mount points. "/" is C: also where the table lists no filesystem for it.
void ConfigureDrivesFromMountTable(MountTableSource& source);

// Connects a directory to the lowest free letter from C: up (A: and B: are the floppies) and
// stores it in the "Drives" section; 0 on failure. An already lettered directory gives its
// letter.
char ConnectDrive(const std::string& nativeDir);

struct NetworkMount {
    std::string nativeRoot;
    std::string source;
    std::string fsType;
};
// Mounted network filesystems without a letter (for the connection dialog).
std::vector<NetworkMount> UnletteredNetworkMounts();

}  // namespace platform
