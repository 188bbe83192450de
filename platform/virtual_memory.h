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
// Gives the memory of whole pages inside what VirtualAlloc answered back to the system but
// keeps the addresses (VirtualFree with MEM_DECOMMIT): the pages read as zeros when next used.
void VirtualDecommit(void* pages, std::size_t bytes);

// From now on every large block of the C library's allocator comes from the system and goes
// back to it when freed, at the allocator's own first threshold. Left alone, the allocator
// raises that threshold after each large block freed, so that the large lists of a rescan
// are carved from the per-thread heaps, which keep the room afterwards: the process grew
// with every rescan.
void KeepLargeBlocksWithTheSystem();

// The whole free pages inside the C library's heaps, every thread's, go back to the system
// (the heaps keep their addresses). For the end of work that many threads allocated for.
void GiveBackFreeHeapPages();

}  // namespace platform
