#include "platform/library.h"
namespace platform {
ModuleHandle LoadLibraryA(const std::string&) { return nullptr; }
void* GetProcAddress(ModuleHandle, const std::string&) { return nullptr; }
void FreeLibrary(ModuleHandle) {}
void SetLibrarySearchDirsForTest(std::vector<std::string>) {}
std::string SharedObjectName(const std::string& n) { return n; }
}  // namespace platform
