#include "archiver/core/archive_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lha {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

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

ArchiveOutput::~ArchiveOutput() { Discard(); }

int ArchiveOutput::Create(const std::string& targetPath)
{
    m_targetPath = targetPath;
    const auto slash = targetPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : targetPath.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    // Hidden and named after the target, so a leftover is recognisable.
    std::string templ = dir + "." + leaf + ".XXXXXX";
    m_fd = mkostemp(templ.data(), O_CLOEXEC);
    if (m_fd < 0)
        return m_error = errno;
    m_tempPath = templ;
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
