#pragma once
// What kind of disk holds a drive: parallel reads speed up a solid-state disk and make a
// spinning one seek, so the scanner asks before it starts read-ahead helpers.
#include <string>

namespace platform {

// True when the block device of the drive's filesystem, or any device beneath it (the
// disk of a partition, the members of a device-mapper or RAID volume), spins. False when
// it does not, or when there is no block device to ask (tmpfs, network filesystems).
bool IsRotational(char driveLetter);
// The same for a device number, read from <sysfs>/dev/block/<major>:<minor>.
bool IsRotationalDevice(unsigned major, unsigned minor);

// Tests: read a recorded sysfs tree instead of /sys ("" for /sys again).
void SetSysfsRootForTest(const std::string& root);

}  // namespace platform
