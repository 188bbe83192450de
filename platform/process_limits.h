#pragma once
// Limits of the process that the program sets for itself at start.

namespace platform {

// Raises the soft limit of open descriptors to the hard one (a desktop session's soft limit of
// 1,024 is far below what a scan with read-ahead and a change watch may hold). Returns the
// soft limit in force afterwards.
unsigned long RaiseOpenFileLimit();

}  // namespace platform
