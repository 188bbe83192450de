#pragma once
// Archive bytes read from an open descriptor, for the member listing.
#include <cstdint>
#include <vector>

#include "archiver/core/member_header.h"

namespace lha {

// Each read goes to the file.
class FdSource : public ByteSource {
public:
    FdSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, std::size_t size, uint8_t* out) const override;

private:
    int m_fd;
    uint64_t m_size;
};

// Reads a window at a time, so walking the headers of many small members costs few reads.
class BufferedFdSource : public ByteSource {
public:
    BufferedFdSource(int fd, uint64_t size) : m_file(fd, size) {}
    uint64_t Size() const override { return m_file.Size(); }
    bool Read(uint64_t offset, std::size_t size, uint8_t* out) const override;

private:
    FdSource m_file;
    mutable std::vector<uint8_t> m_window;
    mutable uint64_t m_windowAt = 0;
};

}  // namespace lha
