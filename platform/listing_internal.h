#pragma once
// Opening below a directory descriptor without links and without leaving the filesystem.
#include <string>

namespace platform {

// openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV) with a walk for old kernels.
int OpenBeneath(int dirFd, const std::string& relative, int flags);
// A single native name that stays in its directory.
bool ValidNativeLeaf(const std::string& name);

}  // namespace platform
