#pragma once
// Run-time loading of shared libraries under their DLL names.
#include <string>

namespace platform {

using ModuleHandle = void*;

// LoadLibraryA: "UNLHA32.DLL" -> libunlha32.so, searched beside the executable, then in the
// TARNWELL_LIBRARY_PATH folders, then on the system path. Null if not found.
ModuleHandle LoadLibraryA(const std::string& dllName);
void* GetProcAddress(ModuleHandle module, const std::string& name);
void FreeLibrary(ModuleHandle module);

// The shared object name a DLL name maps to.
std::string SharedObjectName(const std::string& dllName);

}  // namespace platform
