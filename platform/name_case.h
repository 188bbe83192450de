#pragma once
// Names whose case does not decide, as on the original file systems: a name is taken as written
// when an entry of that name exists, otherwise the one entry of its directory that differs from
// it only in case. Where several entries do, the name is ambiguous and refused, never guessed.
#include <cerrno>
#include <string>
#include <string_view>

namespace platform {

// The error of a name that two or more entries match once case is set aside.
constexpr int kAmbiguousName = ENOTUNIQ;

// True when two native names differ at most in case: ASCII letters, and the multi-byte letters
// of the code page as UpperMultiByte maps them. Bytes that form no character compare as bytes.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// The entry of the directory dirFd that name stands for: name itself when an entry of that
// name exists, else the one entry that differs from it only in case (name is then set to it).
// 0 when found; ENOENT when nothing matches (name unchanged); kAmbiguousName when several
// entries match; the errno of the listing when the directory cannot be read.
int MatchNameCase(int dirFd, std::string& name);

// OpenBeneath (or OpenBeneathAcrossMounts) of a relative native path, where a missing component
// is matched by MatchNameCase and opened under the same rules on links and mounts; relative then
// holds the names as found. The path as written costs no more than OpenBeneath. -1 with errno
// (kAmbiguousName for an ambiguous component).
int OpenBeneathMatchingCase(int dirFd, std::string& relative, int flags, bool acrossMounts = false);

}  // namespace platform
