#pragma once
// Test seams of the shell opener.
#include <functional>
#include <string>

#include "platform/shell.h"

namespace platform {

// Replaces starting the opener; receives the native path of an existing file.
void SetShellOpenHookForTest(std::function<bool(const std::string& nativePath)> hook);

}  // namespace platform
