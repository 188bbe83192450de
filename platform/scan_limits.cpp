/*
 * Thin wrappers over getrlimit, getrusage and nanosleep; the two queries return a fixed value when
 * the kernel call fails.
 */
#include "platform/scan_limits.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <time.h>

namespace platform {

std::size_t ScanDescriptorBudget()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 4096;
    // A limit of 1024 gives 512; a limit of 20 gives 10, raised to 16.
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 2), 16, 4096);
}

uint64_t ThreadDiskReads()
{
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0)
        return 0;
    return static_cast<uint64_t>(usage.ru_inblock);
}

void SleepMilliseconds(unsigned ms)
{
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep stores the time left in t, so a signal does not restart the full wait.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
