#include "archiver/core/member_header.h"

#include <cstring>

#include "archiver/core/crc16.h"
#include "archiver/core/member_name.h"
#include "archiver/core/messages.h"
#include "platform/codepage.h"

namespace lha {
namespace {

// The fixed part of a member header: the same first 21 bytes at every level (levels 0 and 1
// keep their header size and checksum in bytes 0 and 1), then what follows the level byte.
constexpr std::size_t kHeaderSizeAt = 0;       // level 2: 2 bytes, the whole header's size
constexpr std::size_t kChecksumAt = 1;         // levels 0 and 1: 1 byte, sum of bytes 2 to end
constexpr std::size_t kMethodAt = 2;           // 5 bytes, "-lh5-" and the like
constexpr std::size_t kMethodSize = 5;
constexpr std::size_t kCompressedSizeAt = 7;   // 4 bytes
constexpr std::size_t kOriginalSizeAt = 11;    // 4 bytes
constexpr std::size_t kTimeAt = 15;            // 4 bytes: Unix time (level 2), MS-DOS (0, 1)
constexpr std::size_t kAttributeAt = 19;       // 1 byte: 0x20 in level 2
constexpr std::size_t kLevelAt = 20;           // 1 byte: the header level, read first
// Level 2: what follows the level byte.
constexpr std::size_t kLevel2CrcAt = 21;       // 2 bytes, the CRC-16 of the file's data
constexpr std::size_t kLevel2OsIdAt = 23;      // 1 byte
constexpr std::size_t kFirstExtSizeAt = 24;    // 2 bytes, the size of the first extended header
constexpr std::size_t kFixedSize = 26;         // where the extended headers begin
// Levels 0 and 1: the name's length, the name, then the file's CRC-16.
constexpr std::size_t kNameLengthAt = 21;      // 1 byte, n
constexpr std::size_t kNameAt = 22;            // n bytes
// The shortest header of any level: up to a name of length 0 (level 0 ends with its CRC).
constexpr std::size_t kMinHeaderSize = kNameAt;
// Every extended header: its type byte and the 2-byte size of the next one around its data.
constexpr std::size_t kExtOverhead = 3;

// Extended header types.
constexpr uint8_t kExtCommon = 0x00;     // the header's own CRC-16 (and padding)
constexpr uint8_t kExtFileName = 0x01;
constexpr uint8_t kExtDirName = 0x02;    // directories separated by 0xFF, ending with one
constexpr uint8_t kExtUnixMode = 0x50;   // 2 bytes
constexpr uint8_t kExtUnixTime = 0x54;   // 4 bytes; redundant beside a level-2 time

void PutLE16(std::vector<uint8_t>& v, std::size_t at, uint32_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

void PutLE32(std::vector<uint8_t>& v, std::size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

uint32_t LE16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

struct Ext {
    uint8_t type;
    std::string data;
};

}  // namespace

std::optional<HeaderNames> HeaderNamesOf(const MemberHeader& h)
{
    if (!StorablePath(h.path))
        return std::nullopt;
    HeaderNames n;
    if (h.kind == MemberKind::Directory) {
        n.dir = h.path;
    } else {
        auto slash = h.path.rfind('/');
        if (slash != std::string::npos) {
            n.dir = h.path.substr(0, slash);
            n.name = h.path.substr(slash + 1);
        } else {
            n.name = h.path;
        }
        if (h.kind == MemberKind::Symlink) {
            // A link reads "dir/name|target" as a whole, split like any path at its last
            // separator (which may lie inside the target).
            // '|' ends a link's own path when the archive is read.
            if (h.linkTarget.empty() || h.linkTarget.find('\0') != std::string::npos ||
                h.linkTarget.find('\xFF') != std::string::npos || platform::FindChar(h.path, '|') != std::string::npos)
                return std::nullopt;
            std::string full = h.path + '|' + h.linkTarget;
            const auto cut = full.rfind('/');
            n.dir = cut == std::string::npos ? std::string() : full.substr(0, cut);
            n.name = cut == std::string::npos ? full : full.substr(cut + 1);
            if (n.name.empty())
                return std::nullopt;
        }
    }
    for (auto& c : n.dir)
        if (c == '/')
            c = '\xFF';
    if (!n.dir.empty())
        n.dir += '\xFF';
    return n;
}

std::optional<std::vector<uint8_t>> BuildLevel2Header(const MemberHeader& h)
{
    const auto names = HeaderNamesOf(h);
    if (!names || h.method.size() != kMethodSize)
        return std::nullopt;
    const std::string& dir = names->dir;
    const std::string& name = names->name;

    std::vector<Ext> exts;
    exts.push_back({kExtCommon, std::string(2, '\0')});
    if (!name.empty())
        exts.push_back({kExtFileName, name});
    if (!dir.empty())
        exts.push_back({kExtDirName, dir});
    exts.push_back({kExtUnixMode, std::string{char(h.unixMode & 0xFF), char(h.unixMode >> 8)}});

    std::size_t total = kFixedSize;
    for (auto& e : exts)
        total += kExtOverhead + e.data.size();
    // A header size with low byte 0 reads as the end marker to some extractors: one more byte,
    // inside the common header where every reader skips it.
    if (total % 256 == 0) {
        exts[0].data.push_back('\0');
        ++total;
    }
    if (total > 0xFFFF)
        return std::nullopt;

    std::vector<uint8_t> out(total, 0);
    PutLE16(out, kHeaderSizeAt, static_cast<uint32_t>(total));
    std::memcpy(&out[kMethodAt], h.method.data(), kMethodSize);
    PutLE32(out, kCompressedSizeAt, h.compressedSize);
    PutLE32(out, kOriginalSizeAt, h.originalSize);
    PutLE32(out, kTimeAt, h.mtime);
    out[kAttributeAt] = 0x20;
    out[kLevelAt] = 0x02;
    PutLE16(out, kLevel2CrcAt, h.fileCrc);
    out[kLevel2OsIdAt] = kOsIdUnix;
    PutLE16(out, kFirstExtSizeAt, static_cast<uint32_t>(kExtOverhead + exts[0].data.size()));
    std::size_t at = kFixedSize;
    std::size_t crcAt = 0;
    for (std::size_t i = 0; i < exts.size(); ++i) {
        out[at] = exts[i].type;
        if (exts[i].type == kExtCommon)
            crcAt = at + 1;
        std::memcpy(&out[at + 1], exts[i].data.data(), exts[i].data.size());
        at += 1 + exts[i].data.size();
        PutLE16(out, at, i + 1 < exts.size() ? static_cast<uint32_t>(kExtOverhead + exts[i + 1].data.size()) : 0);
        at += 2;
    }
    PutLE16(out, crcAt, Crc16::Of(out.data(), out.size()));
    return out;
}

namespace {

// What a member's extended headers say, as far as the listing uses it.
struct ExtFields {
    std::string name, dir;
    uint32_t mode = 0;
    bool hasUnixTime = false;
    uint32_t unixTime = 0;
    std::size_t crcAt = 0;  // offset of the common header's CRC within the chain
    bool hasCrc = false;
    std::size_t length = 0;  // bytes of the whole chain
};

// The fields of an extended-header chain starting at chain[0] (the first size is given); false
// when the chain runs outside its bytes.
bool ReadExtChain(const uint8_t* chain, std::size_t avail, std::size_t firstSize, ExtFields& out)
{
    std::size_t at = 0, size = firstSize;
    int count = 0;
    while (size != 0) {
        if (size < kExtOverhead || at + size > avail || ++count > 1000)
            return false;
        const uint8_t* e = chain + at;
        std::string data(reinterpret_cast<const char*>(e + 1), size - kExtOverhead);
        if (e[0] == kExtCommon && size >= kExtOverhead + 2 && !out.hasCrc) {
            out.hasCrc = true;
            out.crcAt = at + 1;
        } else if (e[0] == kExtFileName) {
            out.name = data;
        } else if (e[0] == kExtDirName) {
            out.dir = data;
        } else if (e[0] == kExtUnixMode && size >= kExtOverhead + 2) {
            out.mode = LE16(e + 1);
        } else if (e[0] == kExtUnixTime && size >= kExtOverhead + 4) {
            out.hasUnixTime = true;
            out.unixTime = LE32(e + 1);
        }
        at += size;
        size = LE16(chain + at - 2);
    }
    out.length = at;
    return true;
}

// Level 0 and 1: the byte sum of the header from offset 2, modulo 256, is kept at offset 1.
bool ChecksumHolds(const std::vector<uint8_t>& hdr)
{
    unsigned sum = 0;
    for (std::size_t i = 2; i < hdr.size(); ++i)
        sum += hdr[i];
    return (sum & 0xFF) == hdr[kChecksumAt];
}

// Level 2: the CRC of the whole header, its own two bytes taken as zero.
bool HeaderCrcHolds(std::vector<uint8_t> hdr, std::size_t crcAt)
{
    const uint32_t stored = LE16(&hdr[crcAt]);
    hdr[crcAt] = hdr[crcAt + 1] = 0;
    return Crc16::Of(hdr.data(), hdr.size()) == stored;
}

// The member's path as a new member of that path would have it. A link's "path|target" is
// split at the last '/' of the whole, so its target may reach into the directory part: the
// path ends at the first '|' of the joined whole (a link's own path never holds one).
std::string JoinPath(std::string dir, std::string name, bool link)
{
    // 0xFF is no byte of a character in either code page; a backslash is a separator only as
    // a character of its own, never as the trail byte of a double-byte one.
    for (auto& c : dir)
        if (c == '\xFF')
            c = '/';
    auto backslashesToSlashes = [](std::string& s) {
        for (std::size_t i = 0; i < s.size(); i += platform::CharLength(s, i))
            if (s[i] == '\\')
                s[i] = '/';
    };
    backslashesToSlashes(dir);
    backslashesToSlashes(name);
    std::string path = dir;
    if (!path.empty() && path.back() != '/' && !name.empty())
        path += '/';
    path += name;
    if (link)
        path.resize(std::min(path.size(), platform::FindChar(path, '|')));
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    return path;
}

bool LooksLikeMethod(const uint8_t* p) { return p[0] == '-' && p[1] == 'l' && p[4] == '-'; }

}  // namespace

ArchiveListing ListArchive(const ByteSource& src)
{
    ArchiveListing result;
    const uint64_t size = src.Size();
    uint64_t offset = 0;
    auto fail = [&](const std::string& why) {
        result.members.clear();
        result.error = why;
        return result;
    };
    std::vector<uint8_t> hdr;
    while (offset < size) {
        uint8_t fixed[kFixedSize + 1] = {};
        const std::size_t got = static_cast<std::size_t>(std::min<uint64_t>(sizeof fixed, size - offset));
        if (!src.Read(offset, got, fixed))
            return fail(Text(U"読み込みに失敗しました"));
        // A zero first byte ends the archive, unless it is the low byte of a level-2 size.
        if (fixed[0] == 0 && !(got > kLevelAt && fixed[kLevelAt] == 2 && LooksLikeMethod(fixed + kMethodAt)))
            break;  // end marker
        if (got < kMinHeaderSize || !LooksLikeMethod(fixed + kMethodAt))
            return fail(Text(U"LHA 書庫ではないか、壊れています"));
        const int level = fixed[kLevelAt];
        uint64_t headerSize = 0, total = 0;
        if (level == 2) {
            headerSize = LE16(fixed + kHeaderSizeAt);
        } else if (level == 0 || level == 1) {
            headerSize = fixed[0] + 2u;  // counted from the method on
        } else {
            return fail(Text(U"未対応のヘッダーレベル ") + std::to_string(level) + Text(U" です"));
        }
        if (headerSize < kMinHeaderSize || offset + headerSize > size)
            return fail(Text(U"ヘッダーが壊れています"));
        hdr.resize(headerSize);
        if (!src.Read(offset, headerSize, hdr.data()))
            return fail(Text(U"読み込みに失敗しました"));
        const uint32_t compressed = LE32(&hdr[kCompressedSizeAt]);
        ExtFields ext;
        bool intact = false;
        if (level == 0) {
            ext.name.assign(reinterpret_cast<const char*>(&hdr[kNameAt]),
                            std::min<std::size_t>(hdr[kNameLengthAt], headerSize - kNameAt));
            total = headerSize + compressed;
            intact = ChecksumHolds(hdr);
        } else if (level == 1) {
            // The name, its CRC, the OS ID and the first extended header's size.
            if (kNameAt + hdr[kNameLengthAt] + 5 > headerSize)
                return fail(Text(U"ヘッダーが壊れています"));
            ext.name.assign(reinterpret_cast<const char*>(&hdr[kNameAt]), hdr[kNameLengthAt]);
            // The extended headers follow the fixed part and count in the compressed size.
            const uint32_t first = LE16(&hdr[headerSize - 2]);
            if (offset + headerSize + compressed > size)
                return fail(Text(U"メンバーが壊れています"));
            std::vector<uint8_t> chain(compressed);
            if (!src.Read(offset + headerSize, compressed, chain.data()))
                return fail(Text(U"読み込みに失敗しました"));
            if (!ReadExtChain(chain.data(), chain.size(), first, ext))
                return fail(Text(U"拡張ヘッダーが壊れています"));
            total = headerSize + compressed;
            intact = ChecksumHolds(hdr);
        } else {
            if (headerSize < kFixedSize ||
                !ReadExtChain(&hdr[kFixedSize], headerSize - kFixedSize, LE16(&hdr[kFirstExtSizeAt]), ext))
                return fail(Text(U"拡張ヘッダーが壊れています"));
            total = headerSize + compressed;
            intact = ext.hasCrc && HeaderCrcHolds(hdr, kFixedSize + ext.crcAt);
        }
        if (offset + total > size)
            return fail(Text(U"メンバーのデータが書庫の終わりを越えています"));
        ExistingMember m;
        m.path = JoinPath(ext.dir, ext.name, (ext.mode & 0170000) == 0120000);
        m.offset = offset;
        m.length = total;
        m.method.assign(reinterpret_cast<const char*>(&hdr[kMethodAt]), kMethodSize);
        m.originalSize = LE32(&hdr[kOriginalSizeAt]);
        // Level 1 counts its extended headers in the compressed size.
        m.compressedSize = level == 1 ? compressed - static_cast<uint32_t>(ext.length) : compressed;
        const std::size_t crcAt = level == 2 ? kLevel2CrcAt : kNameAt + hdr[kNameLengthAt];
        if (crcAt + 2 <= headerSize)
            m.fileCrc = static_cast<uint16_t>(LE16(&hdr[crcAt]));
        else
            intact = false;
        m.unixMode = ext.mode;
        m.exactTime = level == 2 || ext.hasUnixTime;
        m.mtime = ext.hasUnixTime ? ext.unixTime : LE32(&hdr[kTimeAt]);
        m.headerIntact = intact;
        if ((ext.mode & 0170000) == 0120000) {
            m.link = true;
            m.linkNames = {std::move(ext.dir), std::move(ext.name)};
        }
        result.members.push_back(std::move(m));
        offset += total;
    }
    return result;
}

}  // namespace lha
