#pragma once
// Program paths ("C:\WORK\PROJ\") to native paths and back, through the drive letters.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_names.h"

namespace platform {

// "C:\WORK\a" -> "<root>/WORK/a"; "." and ".." resolved lexically inside the drive; nullopt if
// no such drive or not a drive path. The names as written: what opens a path on the disk takes
// ResolveNativePath, or opens it as listing.h does.
std::optional<std::string> ToNativePath(std::string_view programPath);
// ToNativePath with the names as they are on the disk: from the drive root down, a name
// missing as written becomes the one entry that differs from it only in case (name_case.h),
// each directory entered as a walk enters it (never through a link; into another mount only
// with acrossMounts). From the first name that is missing in every case, or whose directory
// cannot be entered, the names stay as written, for the caller's own open to report. nullopt
// when ToNativePath gives none (error ENOENT) or a name is ambiguous (error kAmbiguousName).
std::optional<std::string> ResolveNativePath(std::string_view programPath, bool acrossMounts, int* error = nullptr);
// The drive whose root is the longest matching prefix; "" if under no drive. A directory gives
// no final backslash except for a drive root ("C:\").
std::string ToProgramPath(std::string_view nativePath);

// A program path split into its letter and native components, ".." and "." resolved inside the
// drive. False if it is not a drive path or a component cannot be a native name.
bool SplitProgramPath(std::string_view programPath, char& letter, std::vector<std::string>& components);

// The native path of a program path relative to a drive folder whose native path is nativeRoot,
// its names converted as ToNativePath converts them, without a look at the drive table. False
// for what only ToNativePath can answer ("." and ".." names) and for names that cannot be native.
bool NativePathBelow(const std::string& nativeRoot, std::string_view programRelative, std::string& out);

}  // namespace platform
