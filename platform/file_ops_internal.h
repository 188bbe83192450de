#pragma once
// Test seams of the file operations.
#include <functional>
#include <string_view>

#include "platform/file_ops.h"

namespace platform {

// A hook that returns an errno makes the named operation fail ("GetFileAttributes",
// "SetFileAttributes", "DeleteFile", "RemoveDirectory", "CreateDirectory", "DeleteFileAt",
// "RemoveDirectoryAt", "ClearReadOnlyAt"); 0 lets it run. The path is the program path or
// the program name for the relative forms.
void SetFileOpFaultHookForTest(std::function<int(std::string_view op, std::string_view programPath)> hook);

}  // namespace platform
