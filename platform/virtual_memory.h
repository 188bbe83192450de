#pragma once
// Whole pages straight from the system (VirtualAlloc / VirtualFree): memory that goes back to
// the system the moment it is freed, whichever thread freed it, for the blocks of the
// program's own arenas.
#include <cstddef>

namespace platform {

// Zeroed pages of at least bytes; null when the system has none.
void* VirtualAlloc(std::size_t bytes);
// Gives back what VirtualAlloc(bytes) answered.
void VirtualFree(void* pages, std::size_t bytes);

}  // namespace platform
