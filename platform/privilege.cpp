/*
 * Reads the calling thread's capability sets with capget, adds one effective bit and writes the
 * sets back with capset, so the other bits stay as they were.
 */
#include "platform/privilege.h"

#include <cerrno>
#include <cstdint>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

PrivilegeResult EnableReadSearchPrivilege(int& errorCode)
{
    errorCode = 0;
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        errorCode = errno;
        return PrivilegeResult::OpenTokenFailed;
    }
    // The sets are spread over 32-bit words: capability 2 lies in word 0 as bit 1 << 2 = 4.
    const unsigned index = CAP_DAC_READ_SEARCH / 32;
    const uint32_t bit = 1u << (CAP_DAC_READ_SEARCH % 32);
    if (!(data[index].permitted & bit))
        return PrivilegeResult::Ok;  // a normal user: nothing to raise, not an error
    if (data[index].effective & bit)
        return PrivilegeResult::Ok;
    data[index].effective |= bit;
    if (syscall(SYS_capset, &header, data) != 0) {
        // A refusal counts as success too: errorCode stays 0 and the effective set is unchanged.
        if (errno == EPERM)
            return PrivilegeResult::Ok;
        errorCode = errno;
        return PrivilegeResult::AdjustFailed;
    }
    return PrivilegeResult::Ok;
}

}  // namespace platform
