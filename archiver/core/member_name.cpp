/*
 * Decides which names a member path can hold and turns a relative program path into a '/'-joined
 * one. StorablePath splits a path and puts each part through StorableName, which leaves the
 * encoding check to ValidInCodePage. MemberPathFromProgram works apart from these checks: it
 * refuses only what would change the shape of the path, so a caller that needs a storable name
 * must ask for that separately. The functions share no state.
 */
#include "archiver/core/member_name.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/native_names.h"
#include "platform/text.h"

namespace lha {
namespace {

bool ValidInCodePage(std::string_view name)
{
    // ASCII bytes mean the same in either encoding, so such a name passes without asking for the
    // active code page.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    if (platform::ActiveCodePage() == platform::CodePage::Cp932) {
        // Bytes that form no character (a lone or unmapped lead, 0x80, 0xA0, 0xFD to 0xFF) come
        // back as replacement characters, which CP932 itself has none of.
        const std::u32string text = platform::ToUnicode(name);
        return std::find(text.begin(), text.end(), U'\uFFFD') == text.end();
    }
    // UTF-8: every byte from 0x80 up begins a well-formed sequence or lies inside one.
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t len = platform::CharLength(name, i);
        if (len == 1 && static_cast<unsigned char>(name[i]) >= 0x80)
            return false;
        i += len;
    }
    return true;
}

}  // namespace

bool StorableName(std::string_view name)
{
    if (name.empty() || name.find('\0') != std::string_view::npos || name.find('\xFF') != std::string_view::npos ||
        name.find('/') != std::string_view::npos)
        return false;
    return ValidInCodePage(name) && platform::FindChar(name, '\\') == std::string_view::npos;
}

bool StorablePath(std::string_view path)
{
    if (path.empty())
        return false;
    // The bound is <= so that a trailing '/' yields one more, empty part: "a/" has size 2, start
    // becomes 2 after "a", and the empty rest is refused.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (!StorableName(path.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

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
        // A '/' inside one name would add a level to the joined path, and a NUL would end it early
        // in a system call.
        if (native.find('/') != std::string::npos || native.find('\0') != std::string::npos)
            return std::nullopt;
        if (!path.empty())
            path += '/';
        path += native;
    }
    return path;
}

}  // namespace lha
