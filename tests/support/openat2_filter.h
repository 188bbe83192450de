#pragma once
// Runs test code as on a kernel or in a sandbox where openat2 fails, by a seccomp filter on one
// thread of its own (the filter ends with that thread; the rest of the process is untouched).
#include <functional>
#include <string>

namespace tarnwell::test {

// body runs on a new thread whose openat2 calls answer `error` (ENOSYS: missing; EAGAIN: a
// lookup that always races). Afterwards the platform forgets that openat2 was missing. False,
// with the reason, when the filter cannot be installed (body has not run).
bool RunWithOpenat2Failing(int error, const std::function<void()>& body, std::string& whyNot);

// The two ways a path is opened: with openat2, and as on kernels or in sandboxes without it
// (the walk a part at a time).
struct Openat2Mode {
    const char* name;
    bool withoutOpenat2;
};
inline constexpr Openat2Mode kOpenat2Modes[] = {{"openat2", false}, {"walk without openat2", true}};

// Runs body in the mode: here, or on a thread whose openat2 is missing (ENOSYS). False, and a
// test failure, when the filter cannot be installed.
bool RunInOpenat2Mode(const Openat2Mode& mode, const std::function<void()>& body);

}  // namespace tarnwell::test
