#include "platform/profile.h"
#include "platform/profile_internal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/codepage.h"
#include "platform/stale_temporaries.h"

namespace platform {

namespace {

// Reads and writes of one process never interleave; another process writing at the same time
// can at worst replace our whole file, never leave a torn one.
std::recursive_mutex g_profileMutex;
std::mutex g_nameMutex;
std::string g_appNameOverride;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    return ToUpperSingleByte(a) == ToUpperSingleByte(b);
}

bool ReadWholeFile(const std::string& path, std::string& out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

// One line of the file: [begin, end) without the line break, next = start of the next line.
struct Line {
    std::size_t begin, end, next;
};

// The UTF-8 byte-order mark some editors put at the start: not part of the first line, and
// kept where it is when the file is written again.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Lines end with CR LF, LF or CR alone, whichever the file's editor wrote.
std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    std::size_t pos = text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0 ? kByteOrderMark.size() : 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        std::size_t next;
        if (end == std::string::npos)
            end = next = text.size();
        else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            next = end + 2;
        else
            next = end + 1;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

// "[name]" (blanks allowed around it): the section's name.
bool SectionName(std::string_view line, std::string_view& name)
{
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return false;
    std::size_t close = FindChar(line, ']', 1);
    if (close == std::string_view::npos)
        return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

// "key = value": key and value trimmed. A line without '=' is a key without value.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value)
{
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';')
        return false;
    std::size_t eq = FindChar(t, '=');
    if (eq == std::string_view::npos) {
        key = t;
        value = {};
    } else {
        key = Trim(t.substr(0, eq));
        value = Trim(t.substr(eq + 1));
    }
    return true;
}

struct Lookup {
    bool sectionFound = false;
    std::size_t sectionLine = 0;      // index of the section header
    std::size_t lastContentLine = 0;  // last non-blank line of the section (header if none)
    bool keyFound = false;
    std::size_t keyLine = 0;
    std::string_view value;
};

// Only the first section of a name counts, and in it the first line of a key.
Lookup Find(const std::string& text, const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Lookup r;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line(text.data() + lines[i].begin, lines[i].end - lines[i].begin);
        std::string_view name;
        if (SectionName(line, name)) {
            if (inSection)
                break;
            if (SameName(name, section)) {
                inSection = true;
                r.sectionFound = true;
                r.sectionLine = r.lastContentLine = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!Trim(line).empty())
            r.lastContentLine = i;
        std::string_view k, v;
        if (!r.keyFound && KeyLine(line, k, v) && SameName(k, key)) {
            r.keyFound = true;
            r.keyLine = i;
            r.value = v;
        }
    }
    return r;
}

std::string Unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

std::string CutToBuffer(std::string s, std::size_t bufferSize)
{
    if (bufferSize == 0)
        return {};
    if (s.size() <= bufferSize - 1)
        return s;
    // Never leave half of a double-byte character at the end.
    std::size_t keep = 0;
    while (keep < s.size()) {
        std::size_t n = CharLength(s, keep);
        if (keep + n > bufferSize - 1)
            break;
        keep += n;
    }
    s.resize(keep);
    return s;
}

bool ReadValue(std::string_view section, std::string_view key, const std::string& file, std::string& value)
{
    std::lock_guard lock(g_profileMutex);
    std::string text;
    if (!ReadWholeFile(file, text))
        return false;
    auto lines = SplitLines(text);
    Lookup r = Find(text, lines, section, key);
    if (!r.keyFound)
        return false;
    value = Unquote(r.value);
    return true;
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The temporaries of a write: the target's name + ".tmp" + mkostemp's six letters or digits.
constexpr std::string_view kTempInfix = ".tmp";
constexpr std::size_t kTempSuffix = 6;
// A temporary that nobody locks may be one a writer has only just made and not yet locked:
// only one left alone this long is stale.
constexpr time_t kStaleSeconds = 10;

bool IsTemporaryOf(std::string_view name, std::string_view leaf)
{
    if (name.size() != leaf.size() + kTempInfix.size() + kTempSuffix || name.substr(0, leaf.size()) != leaf ||
        name.substr(leaf.size(), kTempInfix.size()) != kTempInfix)
        return false;
    for (char c : name.substr(name.size() - kTempSuffix))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// Temp file beside the target, locked while it is written, flushed, then renamed over it: a
// crash leaves the old file or the new one, never a torn one, and its temporary goes at a
// later write.
bool ReplaceFile(const std::string& path, const std::string& data)
{
    std::string target = path;
    struct stat st{};
    bool exists = lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // Write through a link (kept in a dotfiles folder, say) instead of replacing the link.
        char* real = realpath(path.c_str(), nullptr);
        if (real) {
            target = real;
            free(real);
            exists = stat(target.c_str(), &st) == 0;
        } else {
            exists = false;
        }
    }
    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    RemoveStaleTemporaries(dir, [&](const std::string& name) { return IsTemporaryOf(name, leaf); }, kStaleSeconds);
    std::string tmpl = target + std::string(kTempInfix) + std::string(kTempSuffix, 'X');
    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    flock(fd, LOCK_EX | LOCK_NB);
    bool ok = WriteAll(fd, data);
    if (ok && exists)
        (void)fchmod(fd, st.st_mode & 07777);  // keep the old file's mode where we may
    if (ok)
        ok = fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (ok)
        ok = rename(tmpl.c_str(), target.c_str()) == 0;
    if (!ok) {
        int saved = errno;
        unlink(tmpl.c_str());
        errno = saved;
        return false;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

bool HasLineBreakOrNul(std::string_view s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

int GetPrivateProfileIntA(std::string_view section, std::string_view key, int defaultValue, const std::string& file)
{
    std::string value;
    if (!ReadValue(section, key, file, value) || value.empty())
        return defaultValue;
    std::size_t i = 0;
    while (i < value.size() && IsBlank(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        negative = value[i++] == '-';
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + (value[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        n = -n;
    if (n > INT_MAX)
        n = INT_MAX;
    return static_cast<int>(n);
}

std::string GetPrivateProfileStringA(std::string_view section, std::string_view key, std::string_view defaultValue,
                                     const std::string& file, std::size_t bufferSize)
{
    std::string value;
    if (!ReadValue(section, key, file, value)) {
        // Win32 drops trailing blanks of the default.
        std::string_view d = defaultValue;
        while (!d.empty() && IsBlank(d.back()))
            d.remove_suffix(1);
        value.assign(d);
    }
    return CutToBuffer(std::move(value), bufferSize);
}

bool WritePrivateProfileStringA(std::string_view section, std::string_view key, std::string_view value,
                                const std::string& file)
{
    // A line break in any part would let a value write lines of its own (another key, another
    // section); an '=' in a key or ']' in a section could not be read back.
    if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value) || Trim(key).empty() ||
        Trim(section).empty() || FindChar(key, '=') != std::string_view::npos ||
        FindChar(section, ']') != std::string_view::npos || Trim(key).front() == '[' || Trim(key).front() == ';') {
        errno = EINVAL;
        return false;
    }
    std::lock_guard lock(g_profileMutex);
    std::string text;
    if (!ReadWholeFile(file, text)) {
        if (errno != ENOENT)
            return false;
        text.clear();
        // The settings folder is ours to create; any other folder must exist.
        if (file == SettingsFilePath())
            mkdir(SettingsFolder().c_str(), 0700);
    }
    auto lines = SplitLines(text);
    // New lines end as the file's first line does.
    std::string eol = "\n";
    if (!lines.empty() && lines[0].next > lines[0].end)
        eol = text.substr(lines[0].end, lines[0].next - lines[0].end);
    Lookup r = Find(text, lines, section, key);
    std::string out;
    out.reserve(text.size() + key.size() + value.size() + section.size() + 8);
    if (r.keyFound) {
        const Line& l = lines[r.keyLine];
        std::string_view line(text.data() + l.begin, l.end - l.begin);
        std::string_view k, v;
        KeyLine(line, k, v);
        std::size_t keyStart = static_cast<std::size_t>(k.data() - text.data());
        // Keep the line's indentation and the key as spelled in the file.
        out.append(text, 0, keyStart + k.size());
        out.push_back('=');
        out.append(value);
        out.append(text, l.end, std::string::npos);
    } else if (r.sectionFound) {
        const Line& l = lines[r.lastContentLine];
        out.append(text, 0, l.end);
        out.append(eol);
        out.append(key);
        out.push_back('=');
        out.append(value);
        if (l.next > l.end)
            out.append(text, l.end, std::string::npos);  // the old line break and the rest
        else
            out.append(eol);
    } else {
        out = text;
        if (!lines.empty() && lines.back().next == lines.back().end)
            out.append(eol);  // the last line had no line break
        out.push_back('[');
        out.append(section);
        out.push_back(']');
        out.append(eol);
        out.append(key);
        out.push_back('=');
        out.append(value);
        out.append(eol);
    }
    return ReplaceFile(file, out);
}

std::string ApplicationName()
{
    {
        std::lock_guard lock(g_nameMutex);
        if (!g_appNameOverride.empty())
            return g_appNameOverride;
    }
    static const std::string name = [] {
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        std::string path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("tarnwell");
        std::size_t slash = path.rfind('/');
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        std::size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > 0)
            base.resize(dot);
        return base.empty() ? std::string("tarnwell") : base;
    }();
    return name;
}

void SetApplicationNameForTest(const std::string& name)
{
    std::lock_guard lock(g_nameMutex);
    g_appNameOverride = name;
}

std::string SettingsFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] ? home : "";
    if (h.empty()) {
        if (passwd* pw = getpwuid(getuid()))
            h = pw->pw_dir;
    }
    return h + "/.config";
}

std::string SettingsFilePath() { return SettingsFolder() + "/" + ApplicationName() + ".INI"; }

}  // namespace platform
