#include "archiver/core/archive_output.h"

#include "platform/stale_temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace lha {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::size_t kSuffix = 6;  // mkostemp's XXXXXX
// A temporary that nobody locks can still be one that a run has just created and not yet
// locked: only files left alone this long count as stale.
constexpr time_t kStaleSeconds = 10;

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool EndsWithArchiveExtension(std::string_view leaf)
{
    if (leaf.size() < 4)
        return false;
    std::string ext(leaf.substr(leaf.size() - 4));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext == ".lzh" || ext == ".lha";
}

// Empty (nothing flushed yet) or beginning with a member's header, as a temporary of ours does.
bool HoldsArchiveStart(int fd, const struct stat& st)
{
    uint8_t head[7];
    return st.st_size == 0 || (pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && head[2] == '-' &&
                               head[3] == 'l' && head[4] == 'h' && head[6] == '-');
}

// Opens one of our temporaries for a look, never through a link; -1 when it is none.
int OpenTemporary(int dirFd, const std::string& name, struct stat& st)
{
    if (!IsTemporaryName(name))
        return -1;
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !HoldsArchiveStart(fd, st)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const uint8_t* p, std::size_t n, uint64_t offset)
{
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += static_cast<uint64_t>(w);
    }
    return true;
}

}  // namespace

bool IsTemporaryName(std::string_view name)
{
    if (name.size() < 1 + 4 + 1 + kSuffix || name[0] != '.' || name[name.size() - kSuffix - 1] != '.')
        return false;
    for (std::size_t i = name.size() - kSuffix; i < name.size(); ++i)
        if (!IsAlnum(name[i]))
            return false;
    return EndsWithArchiveExtension(name.substr(1, name.size() - kSuffix - 2));
}

bool LooksLikeTemporary(int dirFd, const std::string& name)
{
    struct stat st;
    const int fd = OpenTemporary(dirFd, name, st);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

namespace {

// Removes what interrupted runs on the same target left: "." + leaf + ".XXXXXX". A run holds its
// lock until the file is renamed or removed.
void RemoveStaleTemporaries(const std::string& dir, const std::string& leaf)
{
    const std::string prefix = "." + leaf + ".";
    platform::RemoveStaleTemporaries(
        dir,
        [&](const std::string& name) {
            return name.size() == prefix.size() + kSuffix && name.compare(0, prefix.size(), prefix) == 0 &&
                   IsTemporaryName(name);
        },
        kStaleSeconds, HoldsArchiveStart);
}

}  // namespace

ArchiveOutput::~ArchiveOutput() { Discard(); }

int ArchiveOutput::Create(const std::string& targetPath)
{
    m_targetPath = targetPath;
    const auto slash = targetPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : targetPath.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    RemoveStaleTemporaries(dir, leaf);
    // Hidden and named after the target, so a leftover is recognisable; locked, so a live one
    // is told from a leftover.
    std::string templ = dir + "." + leaf + ".XXXXXX";
    m_fd = mkostemp(templ.data(), O_CLOEXEC);
    if (m_fd < 0)
        return m_error = errno;
    m_tempPath = templ;
    flock(m_fd, LOCK_EX | LOCK_NB);
    m_buffer.reserve(kBufferSize);
    return 0;
}

bool ArchiveOutput::Fail()
{
    if (m_error == 0)
        m_error = errno ? errno : EIO;
    return false;
}

bool ArchiveOutput::Flush()
{
    if (m_buffer.empty())
        return true;
    if (!WriteAll(m_fd, m_buffer.data(), m_buffer.size(), m_flushed))
        return Fail();
    m_flushed += m_buffer.size();
    m_buffer.clear();
    return true;
}

bool ArchiveOutput::Write(const void* data, std::size_t size)
{
    if (m_fd < 0 || m_error)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    m_position += size;
    if (m_buffer.size() + size > kBufferSize) {
        if (!Flush())
            return false;
        if (size >= kBufferSize)
            return WriteAll(m_fd, p, size, m_flushed) ? (m_flushed += size, true) : Fail();
    }
    m_buffer.insert(m_buffer.end(), p, p + size);
    return true;
}

bool ArchiveOutput::Patch(uint64_t offset, const void* data, std::size_t size)
{
    if (m_fd < 0 || m_error || offset + size > m_position)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    // The part already in the file, then the part still in the buffer.
    if (offset < m_flushed) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size, m_flushed - offset));
        if (!WriteAll(m_fd, p, n, offset))
            return Fail();
        p += n;
        offset += n;
        size -= n;
    }
    if (size > 0)
        std::memcpy(m_buffer.data() + (offset - m_flushed), p, size);
    return true;
}

bool ArchiveOutput::Rewind(uint64_t offset)
{
    if (m_fd < 0 || m_error || offset > m_position)
        return false;
    if (offset >= m_flushed) {
        m_buffer.resize(static_cast<std::size_t>(offset - m_flushed));
    } else {
        m_buffer.clear();
        if (ftruncate(m_fd, static_cast<off_t>(offset)) != 0)
            return Fail();
        m_flushed = offset;
    }
    m_position = offset;
    return true;
}

bool ArchiveOutput::Commit(unsigned mode)
{
    if (m_fd < 0 || m_error || !Flush())
        return false;
    if (fchmod(m_fd, mode) != 0 || fsync(m_fd) != 0)
        return Fail();
    if (close(m_fd) != 0) {
        m_fd = -1;
        return Fail();
    }
    m_fd = -1;
    if (rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0)
        return Fail();
    m_tempPath.clear();
    return true;
}

void ArchiveOutput::Discard()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

}  // namespace lha
