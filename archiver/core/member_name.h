#pragma once
// Member names: from a file's path in the program's form to the path its member is stored
// under.
#include <optional>
#include <string>
#include <string_view>

namespace lha {

// The member path of a file below the base directory, from its relative program path
// ("PROJ\sub\a.txt"): each part becomes its native name, the parts are joined by '/'. Nothing
// for an empty part, "." or "..", or a name that cannot be native.
std::optional<std::string> MemberPathFromProgram(std::string_view programRel);

}  // namespace lha
