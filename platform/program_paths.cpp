/*
 * Translates between program paths with a drive letter and native paths. In the forward direction
 * SplitProgramPath cuts the text into a letter and native names, NativeRoot supplies the folder
 * behind the letter, and JoinBelowRoot puts the two together. ToNativePath does this from the text
 * and the drive table, while ResolveNativePath first walks the directories to correct the case of
 * the names. NativePathBelow starts from a root the caller already has, and ToProgramPath goes the
 * opposite way.
 */
#include "platform/program_paths.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/drives_internal.h"
#include "platform/name_case.h"
#include "platform/native_path.h"
#include "platform/open_beneath.h"
#include "platform/text.h"

namespace platform {

namespace {

// One component's native name; false when it cannot be one (an escaped separator, NUL or dot
// name would not be the name it claims to be).
bool NativeComponent(std::string_view part, std::string& native)
{
    // The checks run on the converted name, since unescaping can produce a slash, a NUL or a dot
    // name that the program form did not show.
    native = ProgramNameToNative(part);
    return native.find('/') == std::string::npos && native.find('\0') == std::string::npos && native != "." &&
           native != "..";
}

// The native path of components below a drive root.
std::string JoinBelowRoot(std::string root, const std::vector<std::string>& components)
{
    if (components.empty())
        return root;
    // The root "/" adds nothing here because each component brings its own slash: "/" with WORK
    // gives "/WORK", not "//WORK".
    std::string out;
    if (root != "/")
        out = std::move(root);
    for (const auto& c : components) {
        out += '/';
        out += c;
    }
    return out;
}

}  // namespace

// On false, components may already hold the names before the refused one, so callers must not use
// them.
bool SplitProgramPath(std::string_view programPath, char& letter, std::vector<std::string>& components)
{
    components.clear();
    int index;
    if (!ParseLetter(programPath, index) || programPath.find('\0') != std::string_view::npos)
        return false;
    letter = static_cast<char>('A' + index);
    std::string_view rest = programPath.substr(2);
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        std::string_view part = rest.substr(start, end - start);
        if (part.empty() || part == ".")
            return true;
        // At the drive root ".." has nothing to remove and stays there: "C:\..\A" gives the single
        // component A.
        if (part == "..") {
            if (!components.empty())
                components.pop_back();
            return true;
        }
        std::string native;
        if (!NativeComponent(part, native))
            return false;
        components.push_back(std::move(native));
        return true;
    };
    // Steps by whole characters, because the second byte of a double-byte character can equal the
    // backslash and must not split the name.
    for (std::size_t i = 0; i < rest.size(); i += CharLength(rest, i)) {
        if (rest[i] == '\\' || rest[i] == '/') {
            if (!flush(i))
                return false;
            start = i + 1;
        }
    }
    // The last name has no separator after it. With a final separator this part is empty and
    // dropped, so "C:\WORK\" and "C:\WORK" split alike.
    return flush(rest.size());
}

std::optional<std::string> ToNativePath(std::string_view programPath)
{
    char letter;
    std::vector<std::string> components;
    if (!SplitProgramPath(programPath, letter, components))
        return std::nullopt;
    std::string root = NativeRoot(letter);
    if (root.empty())
        return std::nullopt;
    return JoinBelowRoot(std::move(root), components);
}

std::optional<std::string> ResolveNativePath(std::string_view programPath, bool acrossMounts, int* error)
{
    auto fail = [error](int e) -> std::optional<std::string> {
        if (error)
            *error = e;
        return std::nullopt;
    };
    char letter;
    std::vector<std::string> components;
    if (!SplitProgramPath(programPath, letter, components))
        return fail(ENOENT);
    std::string root = NativeRoot(letter);
    if (root.empty())
        return fail(ENOENT);
    // Down from the root, each name looked up in the directory the one before it opened.
    int fd = components.empty() ? -1 : open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; fd >= 0 && i < components.size(); ++i) {
        // Corrects the name inside components, so the join at the end picks up the spelling on the
        // disk.
        const int found = MatchNameCase(fd, components[i]);
        if (found == kAmbiguousName) {
            close(fd);
            return fail(kAmbiguousName);
        }
        // The last name is matched but never opened, as it may be a file. Leaving here keeps fd
        // open for the close after the loop.
        if (found != 0 || i + 1 == components.size())
            break;
        const int next = acrossMounts ? OpenBeneathAcrossMounts(fd, components[i], O_RDONLY | O_DIRECTORY)
                                      : OpenBeneath(fd, components[i], O_RDONLY | O_DIRECTORY);
        // The parent may be closed only once the child has been opened through it. A failed open
        // makes fd negative, which ends the walk with the later names as written.
        close(fd);
        fd = next;
    }
    if (fd >= 0)
        close(fd);
    // Zero means a path was formed, not that it exists: with only WORK on the disk, "C:\work\new"
    // still succeeds as "<root>/WORK/new".
    if (error)
        *error = 0;
    return JoinBelowRoot(std::move(root), components);
}

// nativeRoot must not be the same string as out, which is cleared before the root is read. After
// false, out may hold part of a path.
bool NativePathBelow(const std::string& nativeRoot, std::string_view programRelative, std::string& out)
{
    out.clear();
    if (nativeRoot != "/")
        out = nativeRoot;
    out.reserve(out.size() + programRelative.size() + 1);
    std::string native;
    std::size_t start = 0;
    auto append = [&](std::size_t end) {
        const std::string_view part = programRelative.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            return true;
        if (part == "." || part == ".." || part.find('\0') != std::string_view::npos || !NativeComponent(part, native))
            return false;
        out.push_back('/');
        out.append(native);
        return true;
    };
    for (std::size_t i = 0; i < programRelative.size(); i += CharLength(programRelative, i))
        if ((programRelative[i] == '\\' || programRelative[i] == '/') && !append(i))
            return false;
    if (!append(programRelative.size()))
        return false;
    // Only the root "/" with no names below it leaves out empty.
    if (out.empty())
        out.push_back('/');
    return true;
}

std::string ToProgramPath(std::string_view nativePath)
{
    if (nativePath.empty())
        return {};
    std::string path(nativePath);
    if (path[0] != '/') {
        char buf[PATH_MAX];
        if (!getcwd(buf, sizeof buf))
            return {};
        path = std::string(buf) + "/" + path;
    }
    // Noted before NormalizeNative removes the final slash. With C: at "/data", "/data/WORK/"
    // becomes "/data/WORK", leaves "/WORK" below the root, and ends as "C:\WORK\".
    bool trailing = path.size() > 1 && path.back() == '/';
    path = NormalizeNative(path);
    std::size_t bestLen = 0;
    const int best = DriveHoldingNativePath(path, bestLen);
    if (best < 0)
        return {};
    std::string out;
    out.push_back(static_cast<char>('A' + best));
    out.append(":\\");
    std::string_view rest = std::string_view(path).substr(bestLen == 1 ? 1 : bestLen);
    bool first = true;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::string_view name = NextPart(rest, pos, '/');
        if (name.empty())
            continue;
        if (!first)
            out.push_back('\\');
        out.append(NativeNameToProgram(name));
        first = false;
    }
    // When no name was added, the result is a bare drive root such as "C:\" and already ends in a
    // backslash.
    if (trailing && !first)
        out.push_back('\\');
    return out;
}

}  // namespace platform
