#pragma once
// The mount table: reading /proc/self/mountinfo, which mounts become drives, and what kind of
// drive each is. The rules behind the automatic letters; shared with the listing code and tests.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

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

// What kind of drive a filesystem makes; GetDriveTypeA answers it as its DRIVE_* number.
enum class DriveType : unsigned { Unknown = 0, NoRootDir, Removable, Fixed, Remote, Cdrom, Ramdisk };

struct MountInfoEntry {
    int id = 0, parent = 0;
    std::string majorMinor, root, mountPoint, fsType, source;
};

struct VisibleMount {
    std::string mountPoint, source, fsType;
    DriveType type;
};

std::vector<MountInfoEntry> ParseMountInfo(std::string_view text);
// The drive type of a mount.
DriveType ClassifyMount(const MountInfoEntry& entry, MountTableSource& source);
// The mounts that become drives, "/" first, then by mount point. keepHiddenPlaces keeps mounts
// below /run and the like (for the connection dialog's list of network mounts).
std::vector<VisibleMount> VisibleMounts(std::string_view mountInfo, MountTableSource& source,
                                        bool keepHiddenPlaces = false);
// The type of a directory connected to a letter: that of the mount it lies on (mounts stacked
// on one point and mounts below covered ones resolved as the kernel does); the filesystem's own
// type when the table holds no mount for it.
DriveType TypeOfConnectedDirectory(const std::string& dir, std::string_view mountInfo, MountTableSource& source);
// The drive type of the filesystem a directory lies on, by its magic number; NoRootDir when
// it cannot be read.
DriveType TypeOfDirectory(const std::string& path);

}  // namespace platform
