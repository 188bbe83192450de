#pragma once
// The mount table rules behind the automatic letters; shared with the listing code and tests.
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"

namespace platform {

struct MountInfoEntry {
    int id = 0, parent = 0;
    std::string majorMinor, root, mountPoint, fsType, source;
};

struct VisibleMount {
    std::string mountPoint, source, fsType;
    unsigned type;
};

std::vector<MountInfoEntry> ParseMountInfo(std::string_view text);
unsigned ClassifyMount(const MountInfoEntry& entry, MountTableSource& source);
// The mounts that become drives, "/" first, then by mount point. keepHiddenPlaces keeps mounts
// below /run and the like (for the connection dialog's list of network mounts).
std::vector<VisibleMount> VisibleMounts(std::string_view mountInfo, MountTableSource& source,
                                        bool keepHiddenPlaces = false);
// The type of a directory connected to a letter: that of the mount it lies on (mounts stacked
// on one point and mounts below covered ones resolved as the kernel does); the filesystem's own
// type when the table holds no mount for it.
unsigned TypeOfConnectedDirectory(const std::string& dir, std::string_view mountInfo, MountTableSource& source);
// Quick test whether a native name's program form differs from it.
bool NativeNameNeedsEscape(std::string_view name);
// NativeNameToProgram into a buffer the caller reuses.
void AppendNativeNameToProgram(std::string& out, std::string_view name);
// A program path split into its letter and native components, ".." and "." resolved inside the
// drive. False if it is not a drive path or a component cannot be a native name.
bool SplitProgramPath(std::string_view programPath, char& letter, std::vector<std::string>& components);

}  // namespace platform
