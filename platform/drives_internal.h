#pragma once
// What the drive letters share with the program paths, the listing code and tests.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/drives.h"
#include "platform/mount_table.h"
#include "platform/native_names.h"
#include "platform/program_paths.h"

namespace platform {

// The letter index (0 = A) of a path beginning "X:", either case; false otherwise.
bool ParseLetter(std::string_view path, int& index);
// The letter whose root (as configured, or with links resolved) is the longest prefix of a
// normal native path, its length in rootLength; -1 when no drive holds the path.
int DriveHoldingNativePath(const std::string& path, std::size_t& rootLength);

// Forgets the configuration; the next use configures again from the environment.
void ResetDrivesForTest();

}  // namespace platform
