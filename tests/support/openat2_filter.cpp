/*
 * Makes openat2 fail with a chosen errno by loading a seccomp program on a fresh thread and
 * running the test body there. The caller blocks until that thread ends, so the captured
 * references stay valid. The mode helper either calls the body directly or takes this route with
 * ENOSYS, reporting a refused filter through gtest.
 */
#include "tests/support/openat2_filter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>

#include <gtest/gtest.h>

#include "platform/listing_internal.h"

namespace tarnwell::test {

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

bool InstallFilter(int error, std::string& whyNot)
{
    if (kArch == 0) {
        whyNot = "no seccomp filter for this architecture in the tests";
        return false;
    }
    // Jump offsets count instructions to skip: a matching arch skips the first allow, and any
    // syscall but openat2 skips the errno return. Arch comes first because syscall numbers differ
    // between architectures.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    // Without CAP_SYS_ADMIN the kernel refuses a filter unless no_new_privs is already set, hence
    // the order.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        whyNot = std::string("seccomp filter refused: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool RunWithOpenat2Failing(int error, const std::function<void()>& body, std::string& whyNot)
{
    bool ran = false;
    std::thread worker([&] {
        if (!InstallFilter(error, whyNot))
            return;
        ran = true;
        body();
    });
    worker.join();
    // Comes after the join so that it follows the body's lookups; it also runs when the filter was
    // refused.
    platform::ResetOpenBeneathForTest();
    return ran;
}

bool RunInOpenat2Mode(const Openat2Mode& mode, const std::function<void()>& body)
{
    if (!mode.withoutOpenat2) {
        body();
        return true;
    }
    std::string whyNot;
    const bool ran = RunWithOpenat2Failing(ENOSYS, body, whyNot);
    EXPECT_TRUE(ran) << whyNot;
    return ran;
}

}  // namespace tarnwell::test
