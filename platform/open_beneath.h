#pragma once
// Opening below a directory descriptor without following links, and telling entries that lie
// on another mount (a bind mount of the same filesystem has the same device: only mount ids
// tell it).
#include <string>

struct statx;

namespace platform {

// openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV) with a walk for old kernels:
// never through a symbolic link, never above dirFd, never into another mount (EXDEV).
int OpenBeneath(int dirFd, const std::string& relative, int flags);
// The same, but passing into the mounts on the way (a path a user chose, not a walk).
int OpenBeneathAcrossMounts(int dirFd, const std::string& relative, int flags);

// For an entry of dirFd (st: its statx through dirFd, mount followed): true when it is the
// root of another mount, a directory or a file mounted over the one in the directory.
bool IsMountedOver(int dirFd, const char* name, const struct statx& st);

}  // namespace platform
