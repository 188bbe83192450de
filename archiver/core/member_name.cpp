#include "archiver/core/member_name.h"

#include "platform/native_names.h"
#include "platform/text.h"

namespace lha {

std::optional<std::string> MemberPathFromProgram(std::string_view programRel)
{
    if (programRel.empty())
        return std::nullopt;
    std::string path;
    std::size_t start = 0;
    while (start <= programRel.size()) {
        const std::string_view part = platform::NextProgramPart(programRel, start, '\\');
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        const std::string native = platform::ProgramNameToNative(part);
        if (native.find('/') != std::string::npos || native.find('\0') != std::string::npos)
            return std::nullopt;
        if (!path.empty())
            path += '/';
        path += native;
    }
    return path;
}

}  // namespace lha
