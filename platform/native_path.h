#pragma once
// Helpers on native paths shared by the drive letters, the mount table and the program paths.
#include <string>
#include <string_view>

namespace platform {

// "." and ".." resolved lexically, repeated slashes folded; absolute, no final slash except "/".
std::string NormalizeNative(std::string_view path);
// The path with links resolved; the path itself when that fails.
std::string RealOrSame(const std::string& path);
bool IsDirectory(const std::string& path);
// True when root is a prefix of path at a component boundary.
bool RootMatches(const std::string& root, std::string_view path);

}  // namespace platform
