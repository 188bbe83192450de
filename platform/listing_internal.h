#pragma once
// Opening below a directory descriptor without links and without leaving its mount.
#include <cstdint>
#include <string>

#include "platform/open_beneath.h"

namespace platform {

// One record of getdents64, as the kernel lays it out.
struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// A single native name that stays in its directory.
bool ValidNativeLeaf(const std::string& name);

// The mount a descriptor lies on: statx's mount id, else the mnt_id of /proc/self/fdinfo, else
// name_to_handle_at's. False when none of them can tell. `known` may carry a statx of fd
// already made with STATX_MNT_ID requested.
bool MountIdOf(int fd, uint64_t& id, const struct statx* known = nullptr);
// True when fd lies on the same mount as dirFd, proven by their mount ids.
bool OnSameMount(int dirFd, int fd);

// Test seams. The sources MountIdOf may use (kMountIdFrom* bits; 0 = all).
constexpr unsigned kMountIdFromStatx = 1, kMountIdFromFdinfo = 2, kMountIdFromHandle = 4;
void SetMountIdSourcesForTest(unsigned sources);
// Forgets that openat2 was found missing, so the next open tries it again.
void ResetOpenBeneathForTest();
// True once openat2 answered ENOSYS and every open takes the walk.
bool OpenBeneathUsesWalk();

}  // namespace platform
