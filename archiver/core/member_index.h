#pragma once
// The members of an archive by name, read once, to tell whether a file on disk is held by the
// archive as it is now (what a move checks before it deletes the file).
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archiver/core/member_header.h"

namespace lha {

class MemberIndex {
public:
    // Reads the member headers of the archive at nativePath; nothing when it cannot be read
    // as an archive.
    static std::unique_ptr<MemberIndex> Open(const std::string& nativePath);

    enum class Match { No, Yes, ReadError };
    // Whether the archive's member for programRel (the file's path below the base directory
    // in the program's form) is a regular file with the size, modification time and CRC of
    // the file open at fd, read now from its start to its end.
    Match Matches(std::string_view programRel, int fd);
    // Whether the archive's member for programRel is a link whose header holds what the writer
    // would store for a link of that path to nativeTarget (the link's bytes as read from it).
    bool LinkMatches(std::string_view programRel, const std::string& nativeTarget) const;

private:
    struct Entry {
        bool regularFile = false;  // a file member whose data an extractor gives back
        uint32_t size = 0;
        uint32_t mtime = 0;
        uint16_t crc = 0;
        bool link = false;  // a link member, as a link extracted back
    };

    Match ContentMatches(int fd, const struct stat& before, uint16_t crc);

    std::unordered_map<std::string, Entry> m_members;
    // For the names whose last member is a link: its header's name fields.
    std::unordered_map<std::string, HeaderNames> m_linkNames;
    std::mutex m_bufferLock;  // one check at a time uses the read buffer
    std::vector<uint8_t> m_buffer;
};

}  // namespace lha
