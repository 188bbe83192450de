/*
 * Positioned reads that deliver all the bytes asked for or fail, either straight from the
 * descriptor or through a cached window that restarts at the offset of a miss.
 */
#include "archiver/core/fd_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lha {
namespace {

constexpr std::size_t kWindow = 32 * 1024;

}  // namespace

bool FdSource::Read(uint64_t offset, std::size_t size, uint8_t* out) const
{
    while (size > 0) {
        ssize_t n = pread(m_fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is end of file before size bytes arrived; out may already be partly filled.
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool BufferedFdSource::Read(uint64_t offset, std::size_t size, uint8_t* out) const
{
    if (size > kWindow)
        return m_file.Read(offset, size, out);
    if (offset < m_windowAt || offset + size > m_windowAt + m_window.size()) {
        if (offset >= Size() || size > Size() - offset)
            return false;
        // Shorter near the end: offset 30000 of 40000 bytes gives a 10000-byte window.
        m_window.resize(static_cast<std::size_t>(std::min<uint64_t>(kWindow, Size() - offset)));
        m_windowAt = offset;
        if (!m_file.Read(offset, m_window.size(), m_window.data())) {
            // Empty, so later reads can't match half-filled bytes.
            m_window.clear();
            return false;
        }
    }
    std::memcpy(out, m_window.data() + (offset - m_windowAt), size);
    return true;
}

}  // namespace lha
