#pragma once
// Test seams of the disk kind.
#include <string>

#include "platform/disk_kind.h"

namespace platform {

// Tests: read a recorded sysfs tree instead of /sys ("" for /sys again).
void SetSysfsRootForTest(const std::string& root);

}  // namespace platform
