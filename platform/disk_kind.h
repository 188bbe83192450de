#pragma once
// What kind of disk holds a drive: many parallel reads speed up a solid-state or virtual disk
// and make a spinning one seek, so the scanner asks how many reads to keep in flight.

namespace platform {

// True when the block device of the drive's filesystem, or any device beneath it (the
// disk of a partition, the members of a device-mapper or RAID volume), spins. False when
// it does not, when it is a virtual disk that only claims to spin (virtio, the emulated
// disks of the common hypervisors), or when there is no block device to ask (tmpfs,
// network filesystems).
bool IsRotational(char driveLetter);
// The same for a device number, read from <sysfs>/dev/block/<major>:<minor>.
bool IsRotationalDevice(unsigned major, unsigned minor);

}  // namespace platform
