#include "platform/shell.h"
namespace platform {
bool ShellOpen(const std::string&) { return false; }
void SetShellOpenHookForTest(std::function<bool(const std::string&)>) {}
std::string GetCurrentDirectoryA() { return {}; }
}  // namespace platform
