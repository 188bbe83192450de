#pragma once
// Test seams of the drive records.
#include <string_view>

#include "platform/disk_space.h"
#include "sizes/drive_info.h"

// Tests stand in for the file system's free-space query; nullptr restores the real one.
using DiskSpaceQuery = bool (*)(std::string_view rootPath, platform::DiskSpace& out);
void SetDiskSpaceQueryForTest(DiskSpaceQuery query);
