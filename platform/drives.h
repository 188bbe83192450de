#pragma once
// The drive namespace: letters A to Z mapped to native directories, and the translation of
// program paths ("C:\WORK\PROJ\") to native paths and back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr unsigned DRIVE_UNKNOWN = 0, DRIVE_NO_ROOT_DIR = 1, DRIVE_REMOVABLE = 2, DRIVE_FIXED = 3,
                   DRIVE_REMOTE = 4, DRIVE_CDROM = 5, DRIVE_RAMDISK = 6;

// GetLogicalDrives: bit 0 = A.
uint32_t GetLogicalDrives();
// GetDriveTypeA: "C:\" (also "C:" or "C").
unsigned GetDriveTypeA(std::string_view rootPath);

// "C:\WORK\a" -> "<root>/WORK/a"; "." and ".." resolved lexically inside the drive; nullopt if
// no such drive or not a drive path.
std::optional<std::string> ToNativePath(std::string_view programPath);
// The drive whose root is the longest matching prefix; "" if under no drive. A directory gives
// no final backslash except for a drive root ("C:\").
std::string ToProgramPath(std::string_view nativePath);
// The native root of a letter ("" if no drive), without a final slash except for "/".
std::string NativeRoot(char letter);

// One path component. Reversible: ProgramNameToNative(NativeNameToProgram(x)) == x for every
// byte string x without '/' and NUL.
std::string NativeNameToProgram(std::string_view nativeName);
std::string ProgramNameToNative(std::string_view programName);

// Where the automatic letters come from; tests feed recorded tables.
struct MountTableSource {
    virtual ~MountTableSource() = default;
    // The text of /proc/self/mountinfo.
    virtual std::string ReadMountInfo() = 0;
    // /sys/block/<disk>/removable for a block device "major:minor" (walking partition -> disk,
    // dm slaves); the kernel name of the disk in diskName ("sda", "sr0", "zram0").
    virtual bool IsRemovableDevice(const std::string& majorMinor, std::string& diskName) = 0;
    // access(R_OK|X_OK) on a mount point.
    virtual bool CanEnter(const std::string& mountPoint) = 0;
};
// The machine's own table.
MountTableSource& SystemMountTable();

// "C=/;D=/home;T=/tmp/x" (what TARNWELL_DRIVES holds); replaces all letters. Configured from
// the environment, the directories stored as connected join at their letters the list left free.
void ConfigureDrivesFromList(std::string_view mapping);
// Automatic letters from a mount table; letters kept in the settings file's "Drives" section
// stay with their mount points.
void ConfigureDrivesFromMountTable(MountTableSource& source);
// Forgets the configuration; the next use configures again from the environment.
void ResetDrivesForTest();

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
