#pragma once
// Member names: from a file's path in the program's form to the path its member is stored
// under.
#include <optional>
#include <string>
#include <string_view>

namespace lha {

// Whether a native name can be a part of a member path: text of the system code page, without
// NUL, without the format's separator 0xFF and without a backslash character (a trail byte of
// 0x5C in a double-byte character is part of that character, not a backslash).
bool StorableName(std::string_view nativeName);
// The same for every part of a '/'-separated path, which has no empty parts.
bool StorablePath(std::string_view path);

// The member path of a file below the base directory, from its relative program path
// ("PROJ\sub\a.txt"): each part becomes its native name, the parts are joined by '/'. Nothing
// for an empty part, "." or "..", or a name that cannot be native.
std::optional<std::string> MemberPathFromProgram(std::string_view programRel);

}  // namespace lha
