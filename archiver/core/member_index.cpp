#include "archiver/core/member_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archiver/core/crc16.h"
#include "archiver/core/fd_source.h"
#include "archiver/core/member_header.h"
#include "archiver/core/member_name.h"

namespace lha {
namespace {

constexpr std::size_t kReadBuffer = 1 << 20;

// The methods whose data the common extractors decode into the original bytes.
bool IsFileMethod(const std::string& method)
{
    return method.size() == 5 && method.compare(0, 3, "-lh") == 0 && method[3] >= '0' && method[3] <= '7' && method[4] == '-';
}

bool SameState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

std::unique_ptr<MemberIndex> MemberIndex::Open(const std::string& nativePath)
{
    const int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st;
    ArchiveListing listing;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
        listing = ListArchive(BufferedFdSource(fd, static_cast<uint64_t>(st.st_size)));
    close(fd);
    if (!regular || !listing.error.empty())
        return nullptr;

    auto index = std::unique_ptr<MemberIndex>(new MemberIndex);
    index->m_members.reserve(listing.members.size());
    for (const ExistingMember& m : listing.members) {
        // A reader that checks header CRCs takes a damaged header for the archive's end: what
        // follows it is held by nobody.
        if (!m.headerIntact)
            break;
        Entry e;
        e.regularFile = IsFileMethod(m.method) && (m.unixMode == 0 || S_ISREG(m.unixMode)) && m.exactTime &&
                        (m.method != "-lh0-" || m.compressedSize == m.originalSize);
        e.size = m.originalSize;
        e.mtime = m.mtime;
        e.crc = m.fileCrc;
        e.link = m.link && m.method == "-lhd-";
        if (e.link)
            index->m_linkNames[m.path] = m.linkNames;
        // The last of several members of one name is the one an extraction leaves.
        index->m_members[m.path] = e;
    }
    return index;
}

MemberIndex::Match MemberIndex::Matches(std::string_view programRel, int fd)
{
    const auto path = MemberPathFromProgram(programRel);
    if (!path)
        return Match::No;
    const auto it = m_members.find(*path);
    if (it == m_members.end() || !it->second.regularFile)
        return Match::No;
    const Entry& e = it->second;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return Match::ReadError;
    if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(e.size) || st.st_mtim.tv_sec != static_cast<time_t>(e.mtime))
        return Match::No;
    return ContentMatches(fd, st, e.crc);
}

bool MemberIndex::LinkMatches(std::string_view programRel, const std::string& nativeTarget) const
{
    const auto path = MemberPathFromProgram(programRel);
    if (!path)
        return false;
    const auto it = m_members.find(*path);
    if (it == m_members.end() || !it->second.link)
        return false;
    MemberHeader h;
    h.kind = MemberKind::Symlink;
    h.path = *path;
    h.linkTarget = nativeTarget;
    // Formed as the writer forms them, so that separators and encodings agree byte for byte.
    const auto names = HeaderNamesOf(h);
    const auto stored = m_linkNames.find(*path);
    return names && stored != m_linkNames.end() && *names == stored->second;
}

MemberIndex::Match MemberIndex::ContentMatches(int fd, const struct stat& before, uint16_t crc)
{
    std::lock_guard<std::mutex> lock(m_bufferLock);
    if (m_buffer.empty())
        m_buffer.resize(kReadBuffer);
    const uint64_t size = static_cast<uint64_t>(before.st_size);
    Crc16 sum;
    uint64_t offset = 0;
    for (;;) {
        const ssize_t n = pread(fd, m_buffer.data(), m_buffer.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Match::ReadError;
        if (n == 0)
            break;
        offset += static_cast<uint64_t>(n);
        // Grown past the size it had: not the file the member holds.
        if (offset > size)
            return Match::No;
        sum.Update(m_buffer.data(), static_cast<std::size_t>(n));
    }
    if (offset != size || sum.Value() != crc)
        return Match::No;
    // Written to while it was read: the bytes read may be no state the file ever had.
    struct stat after;
    if (fstat(fd, &after) != 0)
        return Match::ReadError;
    return SameState(before, after) ? Match::Yes : Match::No;
}

}  // namespace lha
