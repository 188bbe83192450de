#pragma once
// Test seams of the library loading.
#include <string>
#include <vector>

#include "platform/library.h"

namespace platform {

// Replaces "beside the executable".
void SetLibrarySearchDirsForTest(std::vector<std::string> dirs);

}  // namespace platform
