#pragma once
// Root reads every file and directory; a test of an unreadable one drops the DAC capabilities
// of the calling thread while this lives (threads it starts meanwhile inherit the drop).
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnwell::test {

class WithoutDacOverride {
public:
    WithoutDacOverride()
    {
        if (geteuid() != 0)
            return;
        syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct data[2] = {m_saved[0], m_saved[1]};
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = syscall(SYS_capset, &m_header, data) == 0;
    }
    ~WithoutDacOverride()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutDacOverride(const WithoutDacOverride&) = delete;
    WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;
    // Unreadable files stay unreadable: not root, or root without the capabilities now.
    bool Works() const { return geteuid() != 0 || m_dropped; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

}  // namespace tarnwell::test
