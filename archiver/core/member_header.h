#pragma once
// Level-2 member headers: building them for new members, reading them in existing archives.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lha {

enum class MemberKind { File, Directory, Symlink };

struct MemberHeader {
    MemberKind kind = MemberKind::File;
    // Path below the archive root, components separated by '/', no leading or trailing '/'.
    std::string path;
    std::string linkTarget;  // symlinks only
    std::string method = "-lh0-";
    uint32_t compressedSize = 0;
    uint32_t originalSize = 0;
    uint32_t mtime = 0;  // seconds since 1970 UTC
    uint16_t fileCrc = 0;
    uint16_t unixMode = 0;  // st_mode with its type bits
};

constexpr uint8_t kOsIdUnix = 'U';

// A header's name fields as stored: the directory part (0x02: components and a final one
// separated by 0xFF) and the name (0x01), either possibly empty.
struct HeaderNames {
    std::string dir, name;
    bool operator==(const HeaderNames&) const = default;
};

// The name fields a level-2 header of this kind, path and link target carries; nothing when
// the member cannot be stored under them (a link's "path|target" is split like any path).
std::optional<HeaderNames> HeaderNamesOf(const MemberHeader& header);

// The bytes of a level-2 header. Its length depends only on the kind and the path, so a header
// can be written first and rewritten in place once sizes, method and CRC are known. Returns
// nothing when the header would not fit the format (a path longer than about 65000 bytes).
std::optional<std::vector<uint8_t>> BuildLevel2Header(const MemberHeader& header);

// A member of an existing archive, as far as replacing members and checking files against
// them need it.
struct ExistingMember {
    std::string path;  // '/'-separated, as in MemberHeader
    uint64_t offset = 0;
    uint64_t length = 0;  // header and data
    std::string method;   // the 5-byte method id
    uint32_t originalSize = 0;
    uint32_t compressedSize = 0;
    uint16_t fileCrc = 0;
    uint32_t unixMode = 0;  // 0 when the header carries none
    // Seconds since 1970 UTC; only level-2 headers and a Unix time header give them exactly
    // (levels 0 and 1 keep a local MS-DOS time of two-second steps).
    uint32_t mtime = 0;
    bool exactTime = false;
    // The header's own check (level 2: its CRC, levels 0 and 1: their checksum) holds.
    bool headerIntact = false;
    // A link member (its mode says so): the name fields as the header holds them, its target
    // in there as the writer put it.
    bool link = false;
    HeaderNames linkNames;
};

// Walks an archive held in memory-mapped or read bytes; reports failure for anything that is
// not a sequence of well-formed members (so a foreign file is never overwritten as an archive).
struct ArchiveListing {
    std::vector<ExistingMember> members;
    std::string error;  // empty when the archive was read
};

// Reads members through a random-access reader: read(offset, size, out) returns bytes read.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    virtual bool Read(uint64_t offset, std::size_t size, uint8_t* out) const = 0;
};

ArchiveListing ListArchive(const ByteSource& source);

}  // namespace lha
