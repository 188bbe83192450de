#pragma once
// The archive being written: a temporary file beside the target, buffered, with in-place
// patches of headers; renamed over the target only when complete.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lha {

// Whether a name has the form of this library's temporary archives: "." + archive name + "."
// + six letters or digits, the archive name ending in ".lzh" or ".lha".
bool IsTemporaryName(std::string_view name);
// Whether the file starts as our archives do (or is still empty): a temporary of ours.
bool LooksLikeTemporary(int dirFd, const std::string& name);

class ArchiveOutput {
public:
    ArchiveOutput() = default;
    ~ArchiveOutput();  // discards an archive that was not committed
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    // Creates the temporary file in the target's directory, locked while this run writes it,
    // after removing stale temporaries of the same target; errno on failure.
    int Create(const std::string& targetPath);
    int Fd() const { return m_fd; }

    bool Write(const void* data, std::size_t size);
    uint64_t Position() const { return m_position; }
    // Overwrites bytes already written (a header, once its member is known).
    bool Patch(uint64_t offset, const void* data, std::size_t size);
    // Drops everything from offset on (a compressed member redone as stored).
    bool Rewind(uint64_t offset);

    // Flushes, syncs, gives the file its mode and renames it over the target.
    bool Commit(unsigned mode);
    void Discard();
    int LastError() const { return m_error; }

private:
    bool Flush();
    bool Fail();

    int m_fd = -1;
    std::string m_tempPath, m_targetPath;
    std::vector<uint8_t> m_buffer;
    uint64_t m_position = 0;  // logical end
    uint64_t m_flushed = 0;   // bytes already in the file
    int m_error = 0;
};

}  // namespace lha
