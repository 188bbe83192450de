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

}  // namespace tarnwell::test
