// Watched directories found from their records: each name found by listing the parent and
// matching the recorded inode (for one beyond 32 bits, its low half, which no other entry of
// the parent may share); the candidate opened beneath its parent without links or another
// mount, and taken only when it is a directory whose inode is the listed one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/change_watch_internal.h"
#include "platform/listing_internal.h"

namespace platform {

namespace {

constexpr uint64_t kPlaceBits = 0xFFFFFFFFull;
constexpr std::size_t kListingBytes = 64 * 1024;

std::string Join(const std::string& dir, const char* name)
{
    std::string path = dir;
    if (path != "/")
        path += '/';
    path += name;
    return path;
}

// True when a listed or found inode is the one recorded.
bool Matches(uint64_t inode, uint32_t key, bool wholeInode)
{
    return WatchRecords::InodeKey(inode) == key && (wholeInode ? inode >> 32 == 0 : inode >> 32 != 0);
}

// True when fd is a directory with the recorded inode.
bool IsRecorded(int fd, uint32_t key, bool wholeInode, struct stat& st)
{
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && Matches(st.st_ino, key, wholeInode);
}

}  // namespace

struct DirectoryFinder::ByParent {
    bool operator()(const Node& n, uint32_t parent) const { return n.parent < parent; }
    bool operator()(uint32_t parent, const Node& n) const { return parent < n.parent; }
};

struct DirectoryFinder::ByInode {
    bool operator()(const Node& n, uint32_t inode) const { return n.inode < inode; }
    bool operator()(uint32_t inode, const Node& n) const { return inode < n.inode; }
};

void DirectoryFinder::Gather(uint32_t place, const WatchRecords::Place& at)
{
    if (at.parent == WatchRecords::kNoParent) {
        m_nodes.push_back({WatchRecords::kNoParent, at.inode, place, uint32_t(m_tops.size()), at.wholeInode});
        m_tops.emplace_back(at.whole);
    } else {
        m_nodes.push_back({at.parent, at.inode, place, kNotTop, at.wholeInode});
    }
}

void DirectoryFinder::Want(uint64_t ref)
{
    if (m_nodes.empty())
        m_high = ref & ~kPlaceBits;
    if ((ref & ~kPlaceBits) != m_high)
        return;
    for (int depth = 0; depth < 4096; ++depth) {
        std::size_t t;
        int wd;
        if (!m_watch.Resolve(ref, t, wd) || !m_seen.insert(uint32_t(ref)).second)
            return;   // gone, or its way up is gathered already
        WatchRecords::Place at;
        {
            std::lock_guard lock(m_watch.tables[t].pathsMutex);
            const WatchRecords& records = m_watch.tables[t].records;
            if (!records.Has(wd))
                return;
            at = records.PlaceOf(wd);
            Gather(uint32_t(ref), at);   // copies the whole path while it is locked
        }
        if (at.parent == WatchRecords::kNoParent)
            return;
        ref = m_high | at.parent;
    }
}

void DirectoryFinder::WantAll()
{
    m_high = m_watch.RefOf(0, 1) & ~kPlaceBits;
    for (std::size_t t = 0; t < kTables; ++t) {
        std::lock_guard lock(m_watch.tables[t].pathsMutex);
        const WatchRecords& records = m_watch.tables[t].records;
        for (int wd : records.Descriptors())
            if (const uint64_t ref = m_watch.RefOf(t, wd); ref != kUnresolvable)
                Gather(uint32_t(ref), records.PlaceOf(wd));
    }
}

bool DirectoryFinder::Stopped() const
{
    return m_stopped || m_watch.stopping.load();
}

void DirectoryFinder::Find(const OnFound& onFound)
{
    m_seen = {};
    // By parent, and below each parent by inode: a directory's wanted subdirectories are
    // one run, searched by the inodes its listing gives. Whole paths (no parent) come last.
    std::sort(m_nodes.begin(), m_nodes.end(), [](const Node& a, const Node& b) {
        return std::tie(a.parent, a.inode, a.place) < std::tie(b.parent, b.inode, b.place);
    });
    m_buffer.resize(kListingBytes);
    const auto firstTop = std::lower_bound(m_nodes.begin(), m_nodes.end(), WatchRecords::kNoParent, ByParent());
    for (auto top = firstTop; top != m_nodes.end() && !Stopped(); ++top) {
        const std::string& path = m_tops[top->top];
        const int fd = m_watch.OpenWatched(path);
        if (fd < 0)
            continue;
        struct stat st {};
        if (IsRecorded(fd, top->inode, top->wholeInode, st)) {
            const uint64_t tag = onFound({m_high | top->place, path, fd, uint64_t(st.st_ino), kNoTag});
            Descend(std::size_t(top - m_nodes.begin()), path, fd, tag, onFound);
        }
        close(fd);
        // The directories with wanted subdirectories of their own, opened again by their path
        // (one descriptor at a time, however deep) and checked again.
        while (!m_pending.empty() && !Stopped()) {
            const Pending next = std::move(m_pending.back());
            m_pending.pop_back();
            const int again = m_watch.OpenWatched(next.path);
            if (again < 0)
                continue;
            if (IsRecorded(again, m_nodes[next.node].inode, m_nodes[next.node].wholeInode, st))
                Descend(next.node, next.path, again, next.tag, onFound);
            close(again);
        }
        m_pending.clear();
    }
}

void DirectoryFinder::Descend(std::size_t node, const std::string& path, int fd, uint64_t tag, const OnFound& onFound)
{
    auto childrenOf = [this](uint32_t place) {
        return std::equal_range(m_nodes.begin(), m_nodes.end(), place, ByParent());
    };
    const auto [first, last] = childrenOf(m_nodes[node].place);
    if (first == last)
        return;
    // The entries with wanted inodes, before any is taken: for one beyond 32 bits the whole
    // listing, as two entries sharing its half tell neither apart; a whole inode is unique
    // and the listing ends once each is met.
    struct Match {
        std::size_t node;
        uint64_t inode;
        std::size_t name;   // in names
    };
    std::vector<Match> matches;
    std::string names;
    std::vector<uint8_t> hits(std::size_t(last - first));
    std::size_t wholeLeft = 0;
    for (auto it = first; it != last; ++it)
        wholeLeft += it->wholeInode;
    const bool listAll = wholeLeft < std::size_t(last - first);
    while (listAll || wholeLeft > 0) {
        const long n = syscall(SYS_getdents64, fd, m_buffer.data(), m_buffer.size());
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const LinuxDirent64*>(m_buffer.data() + at);
            at += e->d_reclen;
            if ((e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) || !std::strcmp(e->d_name, ".") ||
                !std::strcmp(e->d_name, ".."))
                continue;
            const uint32_t key = WatchRecords::InodeKey(e->d_ino);
            const auto [from, to] = std::equal_range(first, last, key, ByInode());
            bool matched = false;
            for (auto it = from; it != to; ++it) {
                if (!Matches(e->d_ino, key, it->wholeInode))
                    continue;
                uint8_t& hit = hits[std::size_t(it - first)];
                if (hit == 0 && it->wholeInode)
                    --wholeLeft;
                hit = uint8_t(std::min(hit + 1, 2));
                matches.push_back({std::size_t(it - m_nodes.begin()), e->d_ino, names.size()});
                matched = true;
            }
            if (matched) {
                names.append(e->d_name);
                names.push_back('\0');
            }
        }
    }
    const std::size_t firstIndex = std::size_t(first - m_nodes.begin());
    for (const Match& m : matches) {
        if (Stopped())
            return;
        if (hits[m.node - firstIndex] != 1)
            continue;
        const char* name = names.data() + m.name;
        const int child = OpenBeneath(fd, name, O_RDONLY | O_DIRECTORY);
        if (child < 0)
            continue;
        struct stat st {};
        if (fstat(child, &st) == 0 && S_ISDIR(st.st_mode) && st.st_ino == m.inode) {
            std::string childPath = Join(path, name);
            const uint64_t childTag = onFound({m_high | m_nodes[m.node].place, childPath, child, m.inode, tag});
            const auto [below, end] = childrenOf(m_nodes[m.node].place);
            if (below != end)
                m_pending.push_back({m.node, std::move(childPath), childTag});
        }
        close(child);
    }
}

}  // namespace platform
