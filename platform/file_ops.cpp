#include "platform/file_ops.h"
namespace platform {
uint32_t GetFileAttributesA(std::string_view) { return INVALID_FILE_ATTRIBUTES; }
bool SetFileAttributesA(std::string_view, uint32_t) { return false; }
bool DeleteFileA(std::string_view) { return false; }
bool RemoveDirectoryA(std::string_view) { return false; }
bool CreateDirectoryA(std::string_view) { return false; }
int GetLastError() { return 0; }
void SetLastError(int) {}
bool DeleteFileAt(const DirectoryListing&, std::string_view) { return false; }
bool RemoveDirectoryAt(const DirectoryListing&, std::string_view) { return false; }
bool ClearReadOnlyAt(const DirectoryListing&, std::string_view) { return false; }
void SetFileOpFaultHookForTest(std::function<int(std::string_view, std::string_view)>) {}
}  // namespace platform
