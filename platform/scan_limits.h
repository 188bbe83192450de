#pragma once
// What a parallel scan needs to know of the process and its threads: how many directory
// descriptors it may keep open, and whether a thread had to wait for the disk.
#include <cstdint>

namespace platform {

// Directory descriptors a scan may hold open at once: half the soft descriptor limit, within
// [16, 4096]; the rest stays for the program (and for the descriptors a scan opens briefly).
std::size_t ScanDescriptorBudget();
// Reads the calling thread has had to take from the disk so far (block input operations).
uint64_t ThreadDiskReads();
// Sleeps the calling thread for about ms milliseconds.
void SleepMilliseconds(unsigned ms);

}  // namespace platform
