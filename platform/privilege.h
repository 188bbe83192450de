#pragma once
// The start-up privilege step: the right to read and search every directory.
namespace platform {

enum class PrivilegeResult { Ok, OpenTokenFailed, AdjustFailed };

// Raises CAP_DAC_READ_SEARCH from the permitted to the effective set. Without the capability
// in the permitted set (a normal user) this is a successful no-op. errorCode gets the errno of
// a failure.
PrivilegeResult EnableReadSearchPrivilege(int& errorCode);

}  // namespace platform
