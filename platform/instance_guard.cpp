#include "platform/instance_guard.h"
namespace platform {
class NamedMutex {};
MutexHandle OpenMutexA(const std::string&) { return nullptr; }
MutexHandle CreateMutexA(const std::string&) { return new NamedMutex; }
bool ReleaseMutex(MutexHandle) { return true; }
void CloseHandle(MutexHandle h) { delete h; }
}  // namespace platform
