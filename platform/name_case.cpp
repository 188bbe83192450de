#include "platform/name_case.h"

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/codepage.h"
#include "platform/listing_internal.h"
#include "platform/open_beneath.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr std::size_t kListingBufferSize = 32 * 1024;
// Above every character code: a byte that forms no character keeps a code of its own.
constexpr unsigned kLoneByte = 0x110000;

// The character of s at pos with its case set aside; pos moves past it.
unsigned FoldedChar(std::string_view s, std::size_t& pos)
{
    const std::size_t len = CharLength(s, pos);
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    unsigned code;
    if (len > 1) {
        code = CharCode(s, pos, len);
        const unsigned upper = UpperMultiByte(code);
        // A multi-byte character never stands for an ASCII one (the CP932 mapping keeps widths
        // the same way), so "ſ" is not "s".
        if (upper >= 0x80)
            code = upper;
    } else if (c >= 'a' && c <= 'z') {
        code = c - 32u;
    } else if (c < 0x80 || (ActiveCodePage() == CodePage::Cp932 && !IsDBCSLeadByte(c))) {
        code = c;  // CP932's half-width katakana are characters of one byte
    } else {
        code = c | kLoneByte;
    }
    pos += len;
    return code;
}

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (FoldedChar(a, i) != FoldedChar(b, j))
            return false;
    return i == a.size() && j == b.size();
}

int MatchNameCase(int dirFd, std::string& name)
{
    struct stat st{};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    // A description of its own: the caller's descriptor keeps its reading position.
    const int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    std::unique_ptr<char[]> buffer(new char[kListingBufferSize]);
    std::string found;
    int result = ENOENT;
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer.get(), kListingBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = errno;
        if (n <= 0)
            break;
        for (long pos = 0; pos < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.get() + pos);
            pos += d->d_reclen;
            const std::string_view entry(d->d_name, std::strlen(d->d_name));
            if (entry == "." || entry == ".." || !SameNameIgnoringCase(entry, name))
                continue;
            if (!found.empty()) {
                close(fd);
                return kAmbiguousName;
            }
            found = entry;
        }
    }
    close(fd);
    if (found.empty())
        return result;
    name = std::move(found);
    return 0;
}

int OpenBeneathMatchingCase(int dirFd, std::string& relative, int flags, bool acrossMounts)
{
    auto open = [acrossMounts](int fd, const std::string& path, int openFlags) {
        return acrossMounts ? OpenBeneathAcrossMounts(fd, path, openFlags) : OpenBeneath(fd, path, openFlags);
    };
    const int exact = open(dirFd, relative, flags);
    if (exact >= 0 || errno != ENOENT)
        return exact;

    // Something is missing as written: a component at a time, each matched where it is missing.
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos < relative.size()) {
        std::string_view part = NextPart(relative, pos, '/');
        if (part == "..") {
            errno = ENOENT;  // a way up is never matched
            return -1;
        }
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
    }
    int current = dirFd;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const int stepFlags = i + 1 == parts.size() ? flags : O_RDONLY | O_DIRECTORY;
        int next = open(current, parts[i], stepFlags);
        if (next < 0 && errno == ENOENT) {
            const int error = MatchNameCase(current, parts[i]);
            next = error ? -1 : open(current, parts[i], stepFlags);
            if (error)
                errno = error;
        }
        const int saved = errno;
        if (current != dirFd)
            close(current);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        current = next;
    }
    if (current == dirFd) {
        errno = ENOENT;
        return -1;
    }
    relative.clear();
    for (const std::string& part : parts) {
        if (!relative.empty())
            relative.push_back('/');
        relative.append(part);
    }
    return current;
}

}  // namespace platform
