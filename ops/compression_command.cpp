#include "ops/compression_command.h"

#include "platform/codepage.h"

namespace {

bool EndsWithBackslash(std::string_view s)
{
    // Double-byte aware: a trail byte 0x5C of the last character is no separator.
    return !s.empty() && platform::FindLastChar(s, '\\') == s.size() - 1;
}

bool IsDriveRoot(std::string_view s)
{
    return s.size() == 2 && s[1] == ':';
}

void AppendQuoted(std::string& line, std::string_view path)
{
    line += " \"";
    line += path;
    line += '"';
}

}  // namespace

std::string CollapseSeparators(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        std::size_t len = platform::CharLength(path, i);
        bool separator = len == 1 && path[i] == '\\';
        if (!(separator && !out.empty() && EndsWithBackslash(out)))
            out.append(path.substr(i, len));
        i += len;
    }
    return out;
}

CompressionCommand BuildCompressionCommand(const std::string& source, const std::string& destination,
                                           bool includeDirName, const std::string& selectedPath)
{
    CompressionCommand c;

    // Source: "." is the selected directory, ".rest" that directory followed by rest.
    std::string s = source;
    if (!s.empty() && s[0] == '.' && s.compare(0, 2, "..") != 0)
        s = selectedPath + s.substr(1);
    if (EndsWithBackslash(s))
        s.pop_back();
    const bool driveRoot = IsDriveRoot(s);
    c.source = s;

    // Destination: "." is the directory that holds the selected one, so the archive is
    // written beside it. A drive root has no such directory: its archive goes into the root.
    std::string d = destination;
    if (d == ".") {
        d = selectedPath;
        if (d.size() >= 3 && !IsDriveRoot(d.substr(0, d.size() - 1))) {
            if (EndsWithBackslash(d))
                d.pop_back();
            std::size_t cut = platform::FindLastChar(d, '\\');
            d = cut == std::string::npos ? std::string() : d.substr(0, cut);
        }
    }
    if (!EndsWithBackslash(d))
        d += '\\';
    c.destination = d;

    // Name and parent. A drive root is named after its letter.
    if (driveRoot) {
        c.name = s.substr(0, 1);
    } else {
        std::size_t cut = platform::FindLastChar(s, '\\');
        if (cut == std::string::npos) {
            c.name = s;
        } else {
            c.name = s.substr(cut + 1);
            c.parent = s.substr(0, cut);
        }
    }
    c.archivePath = d + c.name;

    // Every path in double quotes: blanks or a leading '-' never split a path or become a
    // switch. A quote inside a path would end it early, so such a path is refused.
    std::string base, pattern;
    if (includeDirName && !driveRoot) {
        base = c.parent + "\\";
        pattern = c.name + "\\*.*";
        c.memberPrefix = c.name + "\\";
    } else {
        base = s + "\\";
    }
    for (const std::string* path : {&c.archivePath, &base, &pattern}) {
        if (path->find('"') != std::string::npos) {
            c.refusal = platform::FromUtf8("パスに \" が含まれているため圧縮できません\r\n") + *path;
            return c;
        }
    }
    c.commandLine = "a -r2x1a2";
    AppendQuoted(c.commandLine, c.archivePath);
    AppendQuoted(c.commandLine, base);
    if (!pattern.empty())
        AppendQuoted(c.commandLine, pattern);
    return c;
}
