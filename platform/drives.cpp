#include "platform/drives.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/drives_internal.h"
#include "platform/profile.h"

namespace platform {

namespace {

constexpr const char* kDrivesSection = "Drives";
constexpr const char* kDirPrefix = "dir:";

enum class Origin { None, List, Mount, Connected };

struct Drive {
    Origin origin = Origin::None;
    std::string root;      // lexically normal, no final slash except "/"
    std::string realRoot;  // the root with links resolved, for matching the current directory
    unsigned type = DRIVE_UNKNOWN;
    std::string source, fsType;
};

std::shared_mutex g_mutex;
std::array<Drive, 26> g_drives;
bool g_configured = false;
// Set from a letter list (no automatic letters): connections are then stored as directories,
// since a stored mount point would be taken for an automatic letter.
bool g_fromList = false;

// A: and B: are the floppy letters; the default compress entries write to A:\.
constexpr int kFirstConnectLetter = 2;

// ---- native path helpers ----

std::string NormalizeNative(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos)
            slash = path.size();
        std::string_view part = path.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string out;
    for (auto p : parts) {
        out.push_back('/');
        out.append(p);
    }
    return out.empty() ? "/" : out;
}

std::string RealOrSame(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string r = real;
    free(real);
    return r;
}

bool IsDirectory(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Length of root when it is a prefix of path at a component boundary, else 0 (npos-like).
bool RootMatches(const std::string& root, std::string_view path)
{
    if (root == "/")
        return !path.empty() && path.front() == '/';
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

int LetterIndex(char c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    return -1;
}

unsigned TypeOfDirectory(const std::string& path)
{
    struct statfs st{};
    if (statfs(path.c_str(), &st) != 0)
        return DRIVE_NO_ROOT_DIR;
    switch (static_cast<unsigned long>(st.f_type)) {
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
        return DRIVE_RAMDISK;
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:  // cifs
    case 0xFE534D42UL:  // smb2
    case V9FS_MAGIC:
    case 0x00C36400UL:  // ceph
        return DRIVE_REMOTE;
    case ISOFS_SUPER_MAGIC:
    case 0x15013346UL:  // udf
        return DRIVE_CDROM;
    default:
        return DRIVE_FIXED;
    }
}

// ---- escaping of native names ----

constexpr char32_t kEscapeBase = 0xF000;  // U+F000 + byte, in the private use area

bool IsUtf8Escape(std::string_view s, std::size_t pos, std::size_t len, unsigned& byte)
{
    if (len != 3)
        return false;
    unsigned code = CharCode(s, pos, len);
    if (code < kEscapeBase || code > kEscapeBase + 0xFF)
        return false;
    byte = code - kEscapeBase;
    return true;
}

void AppendUtf8Escape(std::string& out, unsigned char byte)
{
    char32_t c = kEscapeBase + byte;
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

// CP932: the user-defined leads 0xF0 and 0xF1 carry one byte each: lead 0xF0 + (byte >> 7),
// trail from the first 128 trail values.
constexpr unsigned char kCp932EscapeLead = 0xF0;

unsigned char Cp932EscapeTrail(unsigned i) { return static_cast<unsigned char>(i < 63 ? 0x40 + i : 0x80 + (i - 63)); }

bool Cp932TrailIndex(unsigned char t, unsigned& i)
{
    if (t >= 0x40 && t <= 0x7E) { i = t - 0x40u; return true; }
    if (t >= 0x80 && t <= 0xC0) { i = 63u + (t - 0x80u); return true; }
    return false;
}

void AppendCp932Escape(std::string& out, unsigned char byte)
{
    out.push_back(static_cast<char>(kCp932EscapeLead + (byte >> 7)));
    out.push_back(static_cast<char>(Cp932EscapeTrail(byte & 0x7F)));
}

// ---- mount table ----

std::string UnescapeMountField(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool UnderPlace(const std::string& mountPoint, std::string_view place)
{
    return mountPoint == place || (StartsWith(mountPoint, place) && mountPoint.size() > place.size() &&
                                   mountPoint[place.size()] == '/');
}

class ProcMountTable : public MountTableSource {
public:
    std::string ReadMountInfo() override
    {
        int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        std::string text;
        char buf[16384];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        close(fd);
        return text;
    }

    bool IsRemovableDevice(const std::string& majorMinor, std::string& diskName) override
    {
        std::string dev = RealOrSame("/sys/dev/block/" + majorMinor);
        for (int depth = 0; depth < 8; ++depth) {
            if (access((dev + "/partition").c_str(), F_OK) == 0)
                dev = dev.substr(0, dev.rfind('/'));
            std::string slaves = dev + "/slaves";
            DIR* d = opendir(slaves.c_str());
            std::string next;
            if (d) {
                while (dirent* e = readdir(d)) {
                    if (e->d_name[0] != '.') {
                        next = RealOrSame(slaves + "/" + e->d_name);
                        break;
                    }
                }
                closedir(d);
            }
            if (next.empty())
                break;
            dev = next;
        }
        diskName = dev.substr(dev.rfind('/') + 1);
        int fd = open((dev + "/removable").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char c = '0';
        bool removable = read(fd, &c, 1) == 1 && c == '1';
        close(fd);
        return removable;
    }

    bool CanEnter(const std::string& mountPoint) override { return access(mountPoint.c_str(), R_OK | X_OK) == 0; }
};

// ---- settings ----

std::string StoredLetter(int index)
{
    std::string key(1, static_cast<char>('A' + index));
    return GetPrivateProfileStringA(kDrivesSection, key, "", SettingsFilePath(), PATH_MAX + 8);
}

void StoreLetter(int index, const std::string& value)
{
    std::string key(1, static_cast<char>('A' + index));
    WritePrivateProfileStringA(kDrivesSection, key, value, SettingsFilePath());
}

void SetDrive(int index, Origin origin, const std::string& root, unsigned type, std::string source = {},
              std::string fsType = {})
{
    Drive& d = g_drives[static_cast<std::size_t>(index)];
    d.origin = origin;
    d.root = NormalizeNative(root);
    d.realRoot = RealOrSame(d.root);
    d.type = type;
    d.source = std::move(source);
    d.fsType = std::move(fsType);
}

void ConfigureFromListLocked(std::string_view mapping)
{
    g_drives = {};
    std::size_t pos = 0;
    while (pos < mapping.size()) {
        std::size_t end = mapping.find(';', pos);
        if (end == std::string_view::npos)
            end = mapping.size();
        std::string_view item = mapping.substr(pos, end - pos);
        pos = end + 1;
        if (item.size() < 3 || item[1] != '=' || LetterIndex(item[0]) < 0)
            continue;
        std::string root(item.substr(2));
        unsigned type = DRIVE_FIXED;
        // An optional ",type" suffix lets tests give drives of other kinds.
        static const std::pair<const char*, unsigned> kTypes[] = {
            {"fixed", DRIVE_FIXED}, {"removable", DRIVE_REMOVABLE}, {"remote", DRIVE_REMOTE},
            {"cdrom", DRIVE_CDROM}, {"ramdisk", DRIVE_RAMDISK},     {"unknown", DRIVE_UNKNOWN}};
        std::size_t comma = root.rfind(',');
        if (comma != std::string::npos) {
            for (auto& [word, t] : kTypes) {
                if (root.compare(comma + 1, std::string::npos, word) == 0) {
                    type = t;
                    root.resize(comma);
                    break;
                }
            }
        }
        if (root.empty() || root[0] != '/')
            continue;
        SetDrive(LetterIndex(item[0]), Origin::List, root, type);
    }
    g_configured = true;
    g_fromList = true;
}

bool HasDriveAt(const std::string& dir)
{
    std::string real = RealOrSame(dir);
    for (const Drive& d : g_drives)
        if (d.origin != Origin::None && (d.root == dir || d.realRoot == dir || d.realRoot == real))
            return true;
    return false;
}

// The directories connected at an earlier run come back at their letters when the list left
// those free and the directory is still there.
void MergeStoredConnectionsLocked(MountTableSource& source)
{
    std::string mountInfo;
    bool read = false;
    for (int i = 0; i < 26; ++i) {
        if (g_drives[static_cast<std::size_t>(i)].origin != Origin::None)
            continue;
        std::string value = StoredLetter(i);
        if (!StartsWith(value, kDirPrefix))
            continue;
        std::string dir = value.substr(std::string_view(kDirPrefix).size());
        if (dir.empty() || dir[0] != '/')
            continue;
        dir = NormalizeNative(dir);
        if (!IsDirectory(dir) || HasDriveAt(dir))
            continue;
        if (!read) {
            mountInfo = source.ReadMountInfo();
            read = true;
        }
        SetDrive(i, Origin::Connected, dir, TypeOfConnectedDirectory(dir, mountInfo, source));
    }
}

void ConfigureFromMountTableLocked(MountTableSource& source)
{
    g_drives = {};
    std::string mountInfo = source.ReadMountInfo();
    std::vector<VisibleMount> mounts = VisibleMounts(mountInfo, source);

    std::array<std::string, 26> stored;
    for (int i = 0; i < 26; ++i)
        stored[static_cast<std::size_t>(i)] = StoredLetter(i);

    std::vector<bool> placed(mounts.size(), false);
    std::array<bool, 26> reserved{};
    for (int i = 0; i < 26; ++i) {
        const std::string& value = stored[static_cast<std::size_t>(i)];
        if (value.empty())
            continue;
        if (StartsWith(value, kDirPrefix)) {
            std::string dir = value.substr(std::string_view(kDirPrefix).size());
            if (dir.empty() || dir[0] != '/')
                continue;
            dir = NormalizeNative(dir);
            // A mount connected while the letters came from a list: it is this letter's mount,
            // not a second drive of the same filesystem.
            bool mount = false;
            for (std::size_t m = 0; m < mounts.size() && !mount; ++m) {
                if (!placed[m] && mounts[m].mountPoint == dir) {
                    SetDrive(i, Origin::Mount, dir, mounts[m].type, mounts[m].source, mounts[m].fsType);
                    placed[m] = mount = true;
                }
            }
            if (!mount)
                SetDrive(i, Origin::Connected, dir, TypeOfConnectedDirectory(dir, mountInfo, source));
            continue;
        }
        reserved[static_cast<std::size_t>(i)] = true;
        for (std::size_t m = 0; m < mounts.size(); ++m) {
            if (!placed[m] && mounts[m].mountPoint == value) {
                SetDrive(i, Origin::Mount, mounts[m].mountPoint, mounts[m].type, mounts[m].source, mounts[m].fsType);
                placed[m] = true;
                break;
            }
        }
    }
    auto freeLetter = [&](int from, bool takeReserved) {
        for (int i = from; i < 26; ++i)
            if (g_drives[static_cast<std::size_t>(i)].origin == Origin::None &&
                (takeReserved || !reserved[static_cast<std::size_t>(i)]))
                return i;
        return -1;
    };
    for (std::size_t m = 0; m < mounts.size(); ++m) {
        if (placed[m])
            continue;
        int letter = -1;
        if (mounts[m].mountPoint == "/")
            letter = freeLetter(2, false) == 2 ? 2 : -1;
        if (letter < 0)
            letter = freeLetter(3, false);
        if (letter < 0)
            letter = freeLetter(2, false);
        if (letter < 0)  // all letters given once: reuse one of a mount that is gone now
            letter = freeLetter(3, true);
        if (letter < 0)
            continue;
        SetDrive(letter, Origin::Mount, mounts[m].mountPoint, mounts[m].type, mounts[m].source, mounts[m].fsType);
        StoreLetter(letter, mounts[m].mountPoint);
    }
    g_configured = true;
    g_fromList = false;
}

void EnsureConfigured()
{
    {
        std::shared_lock lock(g_mutex);
        if (g_configured)
            return;
    }
    std::unique_lock lock(g_mutex);
    if (g_configured)
        return;
    if (const char* mapping = std::getenv("TARNWELL_DRIVES"); mapping && mapping[0]) {
        ConfigureFromListLocked(mapping);
        MergeStoredConnectionsLocked(SystemMountTable());
    } else {
        ConfigureFromMountTableLocked(SystemMountTable());
    }
}

bool ParseLetter(std::string_view path, int& index)
{
    if (path.size() < 2 || path[1] != ':')
        return false;
    index = LetterIndex(path[0]);
    return index >= 0;
}

}  // namespace

// ---- mount classification (shared with tests through drives_internal.h) ----

std::vector<MountInfoEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountInfoEntry> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        std::vector<std::string_view> fields;
        std::size_t p = 0;
        while (p < line.size()) {
            while (p < line.size() && line[p] == ' ')
                ++p;
            std::size_t e = line.find(' ', p);
            if (e == std::string_view::npos)
                e = line.size();
            if (e > p)
                fields.push_back(line.substr(p, e - p));
            p = e;
        }
        auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        if (fields.size() < 7 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3)
            continue;
        MountInfoEntry m;
        m.id = std::atoi(std::string(fields[0]).c_str());
        m.parent = std::atoi(std::string(fields[1]).c_str());
        m.majorMinor = std::string(fields[2]);
        m.root = UnescapeMountField(fields[3]);
        m.mountPoint = UnescapeMountField(fields[4]);
        m.fsType = UnescapeMountField(*(dash + 1));
        m.source = UnescapeMountField(*(dash + 2));
        out.push_back(std::move(m));
    }
    return out;
}

unsigned ClassifyMount(const MountInfoEntry& m, MountTableSource& source)
{
    const std::string& t = m.fsType;
    bool fuseHost = StartsWith(t, "fuse") &&
                    (StartsWith(m.source, "//") || (m.source.find(':') != std::string::npos && m.source.front() != ':' &&
                                                    m.source.front() != '/'));
    if (StartsWith(t, "nfs") || t == "cifs" || StartsWith(t, "smb") || t == "9p" || t == "ceph" ||
        StartsWith(t, "davfs") || t == "fuse.sshfs" || t == "afs" || t == "glusterfs" || fuseHost)
        return DRIVE_REMOTE;
    if (t == "iso9660" || t == "udf")
        return DRIVE_CDROM;
    if (t == "tmpfs" || t == "ramfs")
        return DRIVE_RAMDISK;
    std::string disk;
    bool removable = false;
    if (!StartsWith(m.majorMinor, "0:"))
        removable = source.IsRemovableDevice(m.majorMinor, disk);
    if (StartsWith(disk, "sr"))
        return DRIVE_CDROM;
    if (StartsWith(disk, "zram") || StartsWith(disk, "ram"))
        return DRIVE_RAMDISK;
    if (removable)
        return DRIVE_REMOVABLE;
    static const char* const kLocal[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "exfat", "ntfs", "ntfs3",
                                         "fuseblk", "f2fs", "zfs", "jfs", "reiserfs", "msdos", "hfsplus", "bcachefs",
                                         "overlay", "squashfs", "erofs", "nilfs2"};
    for (const char* k : kLocal)
        if (t == k)
            return DRIVE_FIXED;
    return DRIVE_UNKNOWN;
}

unsigned TypeOfConnectedDirectory(const std::string& dir, std::string_view mountInfo, MountTableSource& source)
{
    std::string path = NormalizeNative(RealOrSame(dir));
    std::vector<MountInfoEntry> all = ParseMountInfo(mountInfo);
    auto present = [&](int id) {
        return std::any_of(all.begin(), all.end(), [&](const MountInfoEntry& n) { return n.id == id; });
    };
    // Walk down from the namespace's root mount: at each mount, a mount stacked on the same
    // point covers it; otherwise the deepest mount below it on the way to the directory.
    const MountInfoEntry* cur = nullptr;
    for (const auto& m : all)
        if ((m.parent == m.id || !present(m.parent)) && RootMatches(m.mountPoint, path) &&
            (!cur || m.mountPoint.size() >= cur->mountPoint.size()))
            cur = &m;
    for (int depth = 0; cur && depth < 64; ++depth) {
        const MountInfoEntry* cover = nullptr;
        const MountInfoEntry* below = nullptr;
        for (const auto& n : all) {
            if (n.parent != cur->id || n.id == cur->id || !RootMatches(n.mountPoint, path))
                continue;
            if (n.mountPoint == cur->mountPoint)
                cover = &n;
            else if (!below || n.mountPoint.size() >= below->mountPoint.size())
                below = &n;
        }
        const MountInfoEntry* next = cover ? cover : below;
        if (!next)
            break;
        cur = next;
    }
    if (!cur)
        return TypeOfDirectory(path);
    return ClassifyMount(*cur, source);
}

std::vector<VisibleMount> VisibleMounts(std::string_view mountInfo, MountTableSource& source, bool keepHiddenPlaces)
{
    static const char* const kHiddenTypes[] = {
        "proc", "sysfs", "devtmpfs", "devpts", "securityfs", "debugfs", "tracefs", "bpf", "mqueue", "hugetlbfs",
        "autofs", "binfmt_misc", "pstore", "configfs", "fusectl", "efivarfs", "nsfs", "rpc_pipefs", "selinuxfs"};
    static const char* const kHiddenPlaces[] = {"/proc", "/sys", "/dev", "/run", "/snap", "/var/lib/docker"};

    std::vector<MountInfoEntry> all = ParseMountInfo(mountInfo);
    auto overmounted = [&](const MountInfoEntry& m) {
        for (const auto& n : all)
            if (n.parent == m.id && n.id != m.id && n.mountPoint == m.mountPoint)
                return true;
        return false;
    };
    // A mount is out of sight when it, or a mount it sits in, is covered by another. A mount
    // stacked on the same point as its parent is the one that covers the parent.
    auto unreachable = [&](const MountInfoEntry& start) {
        if (overmounted(start))
            return true;
        const MountInfoEntry* m = &start;
        for (int depth = 0; depth < 64; ++depth) {
            const MountInfoEntry* parent = nullptr;
            for (const auto& n : all)
                if (n.id == m->parent && n.id != m->id)
                    parent = &n;
            if (!parent)
                return false;
            if (parent->mountPoint != m->mountPoint && overmounted(*parent))
                return true;
            m = parent;
        }
        return false;
    };

    struct Candidate {
        const MountInfoEntry* entry;
        unsigned type;
    };
    std::vector<Candidate> candidates;
    for (const auto& m : all) {
        if (std::find_if(std::begin(kHiddenTypes), std::end(kHiddenTypes),
                         [&](const char* t) { return m.fsType == t || StartsWith(m.fsType, "cgroup"); }) !=
            std::end(kHiddenTypes))
            continue;
        if ((m.fsType == "squashfs" || m.fsType == "overlay") && m.mountPoint != "/")
            continue;
        if (!keepHiddenPlaces) {
            bool hiddenPlace = false;
            for (const char* place : kHiddenPlaces)
                if (UnderPlace(m.mountPoint, place))
                    hiddenPlace = true;
            if (UnderPlace(m.mountPoint, "/run/media"))
                hiddenPlace = false;
            if (hiddenPlace)
                continue;
        }
        if (m.mountPoint.empty() || m.mountPoint[0] != '/')
            continue;
        if (unreachable(m))
            continue;
        if (!source.CanEnter(m.mountPoint))
            continue;
        candidates.push_back({&m, 0});
    }
    // One filesystem, one drive: the broadest view of it (the shortest root) wins, "/" first.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        bool aSlash = a.entry->mountPoint == "/", bSlash = b.entry->mountPoint == "/";
        if (aSlash != bSlash)
            return aSlash;
        if (a.entry->root.size() != b.entry->root.size())
            return a.entry->root.size() < b.entry->root.size();
        return a.entry->mountPoint < b.entry->mountPoint;
    });
    std::vector<const MountInfoEntry*> kept;
    for (const auto& c : candidates) {
        bool duplicate = false;
        for (const MountInfoEntry* k : kept) {
            if (k->majorMinor == c.entry->majorMinor && RootMatches(k->root, c.entry->root))
                duplicate = true;
            if (k->mountPoint == c.entry->mountPoint)
                duplicate = true;
        }
        if (!duplicate)
            kept.push_back(c.entry);
    }
    std::vector<VisibleMount> out;
    for (const MountInfoEntry* k : kept)
        out.push_back({k->mountPoint, k->source, k->fsType, ClassifyMount(*k, source)});
    std::stable_sort(out.begin(), out.end(), [](const VisibleMount& a, const VisibleMount& b) {
        if ((a.mountPoint == "/") != (b.mountPoint == "/"))
            return a.mountPoint == "/";
        return a.mountPoint < b.mountPoint;
    });
    return out;
}

// ---- public ----

MountTableSource& SystemMountTable()
{
    static ProcMountTable table;
    return table;
}

void ConfigureDrivesFromList(std::string_view mapping)
{
    std::unique_lock lock(g_mutex);
    ConfigureFromListLocked(mapping);
}

void ConfigureDrivesFromMountTable(MountTableSource& source)
{
    std::unique_lock lock(g_mutex);
    ConfigureFromMountTableLocked(source);
}

void ResetDrivesForTest()
{
    std::unique_lock lock(g_mutex);
    g_drives = {};
    g_configured = false;
    g_fromList = false;
}

uint32_t GetLogicalDrives()
{
    EnsureConfigured();
    std::shared_lock lock(g_mutex);
    uint32_t mask = 0;
    for (int i = 0; i < 26; ++i)
        if (g_drives[static_cast<std::size_t>(i)].origin != Origin::None)
            mask |= 1u << i;
    return mask;
}

unsigned GetDriveTypeA(std::string_view rootPath)
{
    int index;
    if (!ParseLetter(rootPath, index) || rootPath.size() > 3 || (rootPath.size() == 3 && rootPath[2] != '\\'))
        return DRIVE_NO_ROOT_DIR;
    EnsureConfigured();
    Drive d;
    {
        std::shared_lock lock(g_mutex);
        d = g_drives[static_cast<std::size_t>(index)];
    }
    switch (d.origin) {
    case Origin::None:
        return DRIVE_NO_ROOT_DIR;
    case Origin::Mount:
        return d.type;
    case Origin::List:
        return IsDirectory(d.root) ? d.type : DRIVE_NO_ROOT_DIR;
    case Origin::Connected:
        if (!IsDirectory(d.root))
            return DRIVE_NO_ROOT_DIR;
        // Missing when it was configured: nothing was known of its filesystem then.
        return d.type == DRIVE_NO_ROOT_DIR ? TypeOfDirectory(d.root) : d.type;
    }
    return DRIVE_UNKNOWN;
}

std::string NativeRoot(char letter)
{
    int index = LetterIndex(letter);
    if (index < 0)
        return {};
    EnsureConfigured();
    std::shared_lock lock(g_mutex);
    return g_drives[static_cast<std::size_t>(index)].root;
}

std::string NativeNameToProgram(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    AppendNativeNameToProgram(out, name);
    return out;
}

bool NativeNameNeedsEscape(std::string_view name)
{
    if (ActiveCodePage() != CodePage::Cp932) {
        // Every listed name passes here: two library scans beat a byte loop.
        return std::memchr(name.data(), '\\', name.size()) ||
               std::memchr(name.data(), 0xEF, name.size());
    }
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\' || c >= 0x80)
            return true;
    }
    return false;
}

void AppendNativeNameToProgram(std::string& out, std::string_view name)
{
    if (ActiveCodePage() == CodePage::Cp932) {
        for (std::size_t i = 0; i < name.size();) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            std::size_t len = CharLength(name, i);
            if (len == 2) {
                if (c == kCp932EscapeLead || c == kCp932EscapeLead + 1) {
                    AppendCp932Escape(out, c);
                    AppendCp932Escape(out, static_cast<unsigned char>(name[i + 1]));
                } else {
                    out.append(name.substr(i, 2));
                }
            } else if (c == '\\' || IsDBCSLeadByte(c)) {
                // A lone lead byte at the end would take the next separator as its trail.
                AppendCp932Escape(out, c);
            } else {
                out.push_back(static_cast<char>(c));
            }
            i += len;
        }
        return;
    }
    for (std::size_t i = 0; i < name.size();) {
        std::size_t len = CharLength(name, i);
        unsigned byte;
        if (len == 1 && name[i] == '\\') {
            AppendUtf8Escape(out, '\\');
        } else if (IsUtf8Escape(name, i, len, byte)) {
            for (std::size_t k = 0; k < len; ++k)
                AppendUtf8Escape(out, static_cast<unsigned char>(name[i + k]));
        } else {
            out.append(name.substr(i, len));
        }
        i += len;
    }
}

std::string ProgramNameToNative(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    bool cp932 = ActiveCodePage() == CodePage::Cp932;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t len = CharLength(name, i);
        unsigned byte;
        unsigned index;
        if (cp932 && len == 2 &&
            (static_cast<unsigned char>(name[i]) == kCp932EscapeLead ||
             static_cast<unsigned char>(name[i]) == kCp932EscapeLead + 1) &&
            Cp932TrailIndex(static_cast<unsigned char>(name[i + 1]), index)) {
            out.push_back(static_cast<char>(((static_cast<unsigned char>(name[i]) - kCp932EscapeLead) << 7) | index));
        } else if (!cp932 && IsUtf8Escape(name, i, len, byte)) {
            out.push_back(static_cast<char>(byte));
        } else {
            out.append(name.substr(i, len));
        }
        i += len;
    }
    return out;
}

bool SplitProgramPath(std::string_view programPath, char& letter, std::vector<std::string>& components)
{
    components.clear();
    int index;
    if (!ParseLetter(programPath, index) || programPath.find('\0') != std::string_view::npos)
        return false;
    letter = static_cast<char>('A' + index);
    std::string_view rest = programPath.substr(2);
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        std::string_view part = rest.substr(start, end - start);
        if (part.empty() || part == ".")
            return true;
        if (part == "..") {
            if (!components.empty())
                components.pop_back();
            return true;
        }
        std::string native = ProgramNameToNative(part);
        // An escaped separator, NUL or dot name would not be the name it claims to be.
        if (native.find('/') != std::string::npos || native.find('\0') != std::string::npos || native == "." ||
            native == "..")
            return false;
        components.push_back(std::move(native));
        return true;
    };
    for (std::size_t i = 0; i < rest.size(); i += CharLength(rest, i)) {
        if (rest[i] == '\\' || rest[i] == '/') {
            if (!flush(i))
                return false;
            start = i + 1;
        }
    }
    return flush(rest.size());
}

std::optional<std::string> ToNativePath(std::string_view programPath)
{
    char letter;
    std::vector<std::string> components;
    if (!SplitProgramPath(programPath, letter, components))
        return std::nullopt;
    std::string root = NativeRoot(letter);
    if (root.empty())
        return std::nullopt;
    if (components.empty())
        return root;
    std::string out;
    if (root != "/")
        out = std::move(root);
    for (const auto& c : components) {
        out += '/';
        out += c;
    }
    return out;
}

std::string ToProgramPath(std::string_view nativePath)
{
    if (nativePath.empty())
        return {};
    std::string path(nativePath);
    if (path[0] != '/') {
        char buf[PATH_MAX];
        if (!getcwd(buf, sizeof buf))
            return {};
        path = std::string(buf) + "/" + path;
    }
    bool trailing = path.size() > 1 && path.back() == '/';
    path = NormalizeNative(path);
    EnsureConfigured();
    int best = -1;
    std::size_t bestLen = 0;
    {
        std::shared_lock lock(g_mutex);
        for (int i = 0; i < 26; ++i) {
            const Drive& d = g_drives[static_cast<std::size_t>(i)];
            if (d.origin == Origin::None)
                continue;
            for (const std::string* root : {&d.root, &d.realRoot}) {
                if (RootMatches(*root, path) && (best < 0 || root->size() > bestLen)) {
                    best = i;
                    bestLen = root->size();
                }
            }
        }
    }
    if (best < 0)
        return {};
    std::string out;
    out.push_back(static_cast<char>('A' + best));
    out.append(":\\");
    std::string_view rest = std::string_view(path).substr(bestLen == 1 ? 1 : bestLen);
    bool first = true;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        if (rest[pos] == '/') {
            ++pos;
            continue;
        }
        std::size_t slash = rest.find('/', pos);
        if (slash == std::string_view::npos)
            slash = rest.size();
        if (!first)
            out.push_back('\\');
        out.append(NativeNameToProgram(rest.substr(pos, slash - pos)));
        first = false;
        pos = slash;
    }
    if (trailing && !first)
        out.push_back('\\');
    return out;
}

char ConnectDrive(const std::string& nativeDir)
{
    if (nativeDir.empty() || !IsDirectory(nativeDir))
        return 0;
    std::string dir = NormalizeNative(RealOrSame(nativeDir));
    EnsureConfigured();
    MountTableSource& table = SystemMountTable();
    std::string mountInfo = table.ReadMountInfo();
    bool isMount = false;
    std::string src, fsType;
    unsigned type = DRIVE_FIXED;
    for (const auto& m : VisibleMounts(mountInfo, table, true)) {
        if (m.mountPoint == dir) {
            isMount = true;
            src = m.source;
            fsType = m.fsType;
            type = m.type;
        }
    }
    if (!isMount)
        type = TypeOfConnectedDirectory(dir, mountInfo, table);
    std::unique_lock lock(g_mutex);
    for (int i = 0; i < 26; ++i) {
        const Drive& d = g_drives[static_cast<std::size_t>(i)];
        if (d.origin != Origin::None && (d.root == dir || d.realRoot == dir))
            return static_cast<char>('A' + i);
    }
    bool asMount = isMount && !g_fromList;
    for (int i = kFirstConnectLetter; i < 26; ++i) {
        if (g_drives[static_cast<std::size_t>(i)].origin != Origin::None)
            continue;
        std::string stored = StoredLetter(i);
        if (!stored.empty() && stored != dir && stored != kDirPrefix + dir)
            continue;  // kept for a mount that is away now
        std::string value = asMount ? dir : kDirPrefix + dir;
        if (!WritePrivateProfileStringA(kDrivesSection, std::string(1, static_cast<char>('A' + i)), value,
                                        SettingsFilePath()))
            return 0;
        if (asMount)
            SetDrive(i, Origin::Mount, dir, type, src, fsType);
        else
            SetDrive(i, Origin::Connected, dir, type, src, fsType);
        return static_cast<char>('A' + i);
    }
    return 0;
}

std::vector<NetworkMount> UnletteredNetworkMounts()
{
    EnsureConfigured();
    std::vector<NetworkMount> out;
    for (const auto& m : VisibleMounts(SystemMountTable().ReadMountInfo(), SystemMountTable(), true)) {
        if (m.type != DRIVE_REMOTE)
            continue;
        bool lettered = false;
        {
            std::shared_lock lock(g_mutex);
            for (const Drive& d : g_drives)
                if (d.origin != Origin::None && (d.root == m.mountPoint || d.realRoot == m.mountPoint))
                    lettered = true;
        }
        if (!lettered)
            out.push_back({m.mountPoint, m.source, m.fsType});
    }
    return out;
}

}  // namespace platform
