#include "platform/process_limits.h"

#include <sys/resource.h>

namespace platform {

namespace {
// Where the kernel allows far more (containers with a huge nr_open), this is plenty and keeps
// a loop over every possible descriptor in a child process short.
constexpr rlim_t kMostDescriptors = rlim_t(1) << 20;
}  // namespace

unsigned long RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    rlim_t wanted = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kMostDescriptors ? kMostDescriptors
                                                                                          : limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<unsigned long>(limit.rlim_cur);
}

}  // namespace platform
