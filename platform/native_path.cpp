/*
 * Helpers on native paths. NormalizeNative and RootMatches work on the text alone, while
 * RealOrSame and IsDirectory ask the file system and follow links.
 */
#include "platform/native_path.h"

#include <cstdlib>
#include <sys/stat.h>
#include <vector>

#include "platform/text.h"

namespace platform {

std::string NormalizeNative(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::string_view part = NextPart(path, pos, '/');
        if (part == "..") {
            // A ".." at the root is dropped, so "/a/../../b" gives "/b".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string out;
    for (auto p : parts) {
        out.push_back('/');
        out.append(p);
    }
    return out.empty() ? "/" : out;
}

std::string RealOrSame(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string r = real;
    free(real);
    return r;
}

bool IsDirectory(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RootMatches(const std::string& root, std::string_view path)
{
    // Root "/" already ends in the slash that the last test looks for after the prefix. Other
    // roots need that test so that "/mnt/a" does not match "/mnt/ab".
    if (root == "/")
        return !path.empty() && path.front() == '/';
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace platform
