#pragma once
// The named mutex of the single-instance guard: an flock on a file in the runtime folder,
// freed by the kernel when the holder ends.
#include <string>

namespace platform {

class NamedMutex;
using MutexHandle = NamedMutex*;

// OpenMutexA: non-null when another process holds the guard (close it with CloseHandle).
MutexHandle OpenMutexA(const std::string& name);
// CreateMutexA: takes the guard; null if it cannot be taken (held elsewhere or no lock file).
MutexHandle CreateMutexA(const std::string& name);
bool ReleaseMutex(MutexHandle handle);
void CloseHandle(MutexHandle handle);

}  // namespace platform
