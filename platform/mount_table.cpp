/*
 * Turns the text of /proc/self/mountinfo into drives and drive types. Both entry points that take
 * the text parse it afresh and keep pointers into the parsed entries only for the length of the
 * call. One filters the entries, drops further views of a filesystem already kept and classifies
 * the rest; the other follows parent ids down to the single mount that holds a directory.
 * Questions about disks and access go through a MountTableSource, so a recorded table can be
 * judged with recorded answers. When the table has no mount for a directory, statfs decides
 * instead.
 */
#include "platform/mount_table.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/drives.h"
#include "platform/native_path.h"
#include "platform/text.h"

namespace platform {

namespace {

// The kernel writes blanks and backslashes inside a field as a backslash and three octal digits.
// Fields must therefore be split at spaces before they are unescaped, or a mount point with a
// space in its name would fall apart.
std::string UnescapeMountField(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Three more characters must follow the backslash. The first digit stops at 3 so that the
        // value fits a byte (\377 is 255); a backslash that starts no such sequence is copied as
        // it stands.
        if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The character after the prefix must be a slash: "/run/user" is under "/run", "/runtime" is not.
// The place is given without a trailing slash.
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
        // One read may return only part of the table, so pieces are gathered until read gives
        // nothing more.
        while ((n = read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        close(fd);
        return text;
    }

    bool IsRemovableDevice(const std::string& majorMinor, std::string& diskName) override
    {
        std::string dev = RealOrSame("/sys/dev/block/" + majorMinor);
        // Each round goes from a partition to its disk, then from a mapped device to one it is
        // built on. Eight rounds bound the descent.
        for (int depth = 0; depth < 8; ++depth) {
            // sysfs has this file only for partitions, whose directory lies inside that of the
            // disk: ".../sda/sda1" becomes ".../sda".
            if (access((dev + "/partition").c_str(), F_OK) == 0)
                dev = dev.substr(0, dev.rfind('/'));
            std::string slaves = dev + "/slaves";
            DIR* d = opendir(slaves.c_str());
            std::string next;
            if (d) {
                while (dirent* e = readdir(d)) {
                    // The first entry that is not a dot name decides, so a volume spread over
                    // several disks is judged by one of them.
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
        // Set before the removable file is tried, so the caller gets the disk's name even when the
        // answer is false.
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

// The kernel's own filesystems: no user data.
bool IsSystemFilesystem(const MountInfoEntry& m)
{
    static const char* const kSystemTypes[] = {
        "proc", "sysfs", "devtmpfs", "devpts", "securityfs", "debugfs", "tracefs", "bpf", "mqueue", "hugetlbfs",
        "autofs", "binfmt_misc", "pstore", "configfs", "fusectl", "efivarfs", "nsfs", "rpc_pipefs", "selinuxfs"};
    // The prefix takes in cgroup2 as well.
    return StartsWith(m.fsType, "cgroup") ||
           std::find(std::begin(kSystemTypes), std::end(kSystemTypes), std::string_view(m.fsType)) !=
               std::end(kSystemTypes);
}

// A read-only image or a container's layered view anywhere but at "/" (snaps, containers).
bool IsImageLayer(const MountInfoEntry& m)
{
    return (m.fsType == "squashfs" || m.fsType == "overlay") && m.mountPoint != "/";
}

// Below the system's own places, except the desktop's removable media under /run/media.
bool IsInHiddenPlace(const std::string& mountPoint)
{
    static const char* const kHiddenPlaces[] = {"/proc", "/sys", "/dev", "/run", "/snap", "/var/lib/docker"};
    // Has to come before the loop, where "/run" would match these mounts too.
    if (UnderPlace(mountPoint, "/run/media"))
        return false;
    for (const char* place : kHiddenPlaces)
        if (UnderPlace(mountPoint, place))
            return true;
    return false;
}

// Another mount stacked on the same point, in this one, covers it.
bool IsOvermounted(const MountInfoEntry& m, const std::vector<MountInfoEntry>& all)
{
    // The id test keeps an entry that names itself as parent from covering itself.
    for (const auto& n : all)
        if (n.parent == m.id && n.id != m.id && n.mountPoint == m.mountPoint)
            return true;
    return false;
}

// A mount is out of sight when it, or a mount it sits in, is covered by another. A mount
// stacked on the same point as its parent is the one that covers the parent.
bool IsOutOfSight(const MountInfoEntry& start, const std::vector<MountInfoEntry>& all)
{
    if (IsOvermounted(start, all))
        return true;
    const MountInfoEntry* m = &start;
    // The bound ends the walk even if the parent ids form a loop.
    for (int depth = 0; depth < 64; ++depth) {
        const MountInfoEntry* parent = nullptr;
        for (const auto& n : all)
            if (n.id == m->parent && n.id != m->id)
                parent = &n;
        if (!parent)
            return false;
        // Example: B is stacked on A at /mnt. A mount at /mnt/x whose parent is A is hidden,
        // because A is covered; B itself is not, because its parent shares its mount point.
        if (parent->mountPoint != m->mountPoint && IsOvermounted(*parent, all))
            return true;
        m = parent;
    }
    return false;
}

}  // namespace

MountTableSource& SystemMountTable()
{
    static ProcMountTable table;
    return table;
}

// In "25 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" the number of fields before the "-" varies, so
// type and source are found from the dash and the others from the start of the line.
std::vector<MountInfoEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountInfoEntry> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::string_view line = NextPart(text, pos, '\n');
        std::vector<std::string_view> fields;
        std::size_t p = 0;
        while (p < line.size()) {
            std::string_view field = NextPart(line, p, ' ');
            if (!field.empty())
                fields.push_back(field);
        }
        auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // Six fields before the dash and two after it make every access below valid. A line that
        // falls short is skipped and the rest still read.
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

// The order of the tests matters: network and optical types are settled by name, then the disk is
// asked, and only then the list of local types. So vfat on a removable disk is Removable, not
// Fixed.
DriveType ClassifyMount(const MountInfoEntry& m, MountTableSource& source)
{
    const std::string& t = m.fsType;
    // A FUSE source such as "//server/share" or "user@host:/dir" names another machine;
    // "/dev/sdb1" does not. A colon found means the source is not empty, so front() is valid.
    bool fuseHost = StartsWith(t, "fuse") &&
                    (StartsWith(m.source, "//") || (m.source.find(':') != std::string::npos && m.source.front() != ':' &&
                                                    m.source.front() != '/'));
    if (StartsWith(t, "nfs") || t == "cifs" || StartsWith(t, "smb") || t == "9p" || t == "ceph" ||
        StartsWith(t, "davfs") || t == "fuse.sshfs" || t == "afs" || t == "glusterfs" || fuseHost)
        return DriveType::Remote;
    if (t == "iso9660" || t == "udf")
        return DriveType::Cdrom;
    if (t == "tmpfs" || t == "ramfs")
        return DriveType::Ramdisk;
    std::string disk;
    bool removable = false;
    // Major number 0 marks filesystems without a block device of their own, btrfs among them. For
    // these the disk name stays empty and the tests on it fail.
    if (!StartsWith(m.majorMinor, "0:"))
        removable = source.IsRemovableDevice(m.majorMinor, disk);
    // Optical drives report themselves as removable, so this must precede that test.
    if (StartsWith(disk, "sr"))
        return DriveType::Cdrom;
    if (StartsWith(disk, "zram") || StartsWith(disk, "ram"))
        return DriveType::Ramdisk;
    if (removable)
        return DriveType::Removable;
    static const char* const kLocal[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "exfat", "ntfs", "ntfs3",
                                         "fuseblk", "f2fs", "zfs", "jfs", "reiserfs", "msdos", "hfsplus", "bcachefs",
                                         "overlay", "squashfs", "erofs", "nilfs2"};
    for (const char* k : kLocal)
        if (t == k)
            return DriveType::Fixed;
    return DriveType::Unknown;
}

DriveType TypeOfConnectedDirectory(const std::string& dir, std::string_view mountInfo, MountTableSource& source)
{
    std::string path = NormalizeNative(RealOrSame(dir));
    std::vector<MountInfoEntry> all = ParseMountInfo(mountInfo);
    auto present = [&](int id) {
        return std::any_of(all.begin(), all.end(), [&](const MountInfoEntry& n) { return n.id == id; });
    };
    // Walk down from the namespace's root mount: at each mount, a mount stacked on the same
    // point covers it; otherwise the deepest mount below it on the way to the directory.
    const MountInfoEntry* cur = nullptr;
    // The start is an entry that is its own parent or whose parent is not in the table. Among
    // equally long mount points the later line wins.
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
        // The cover goes first: a mount below cur can no longer be reached through a point that is
        // covered. Mounts made on top of the cover have it as parent and turn up in the next
        // round.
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
    std::vector<MountInfoEntry> all = ParseMountInfo(mountInfo);
    struct Candidate {
        const MountInfoEntry* entry;
        DriveType type;
    };
    // Points into all, which must not change from here on.
    std::vector<Candidate> candidates;
    for (const auto& m : all) {
        if (IsSystemFilesystem(m) || IsImageLayer(m))
            continue;
        if (!keepHiddenPlaces && IsInHiddenPlace(m.mountPoint))
            continue;
        if (m.mountPoint.empty() || m.mountPoint[0] != '/')
            continue;
        if (IsOutOfSight(m, all))
            continue;
        // Asked after the tests that need only the text, so mounts already ruled out are not
        // touched.
        if (!source.CanEnter(m.mountPoint))
            continue;
        candidates.push_back({&m, DriveType::Unknown});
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
            // With root "/" of 8:1 kept, a bind mount showing "/home/data" of 8:1 is dropped.
            // Roots "/a" and "/b" of one device both stay. The sort above makes sure the broader
            // view is met first, apart from the mount at "/", which precedes all.
            if (k->majorMinor == c.entry->majorMinor && RootMatches(k->root, c.entry->root))
                duplicate = true;
            if (k->mountPoint == c.entry->mountPoint)
                duplicate = true;
        }
        if (!duplicate)
            kept.push_back(c.entry);
    }
    std::vector<VisibleMount> out;
    // Classified only now, so no disk is looked up for a dropped duplicate.
    for (const MountInfoEntry* k : kept)
        out.push_back({k->mountPoint, k->source, k->fsType, ClassifyMount(*k, source)});
    // The earlier order served the choice between duplicates; the result is ordered by mount
    // point.
    std::stable_sort(out.begin(), out.end(), [](const VisibleMount& a, const VisibleMount& b) {
        if ((a.mountPoint == "/") != (b.mountPoint == "/"))
            return a.mountPoint == "/";
        return a.mountPoint < b.mountPoint;
    });
    return out;
}

DriveType TypeOfDirectory(const std::string& path)
{
    struct statfs st{};
    if (statfs(path.c_str(), &st) != 0)
        return DriveType::NoRootDir;
    // Unsigned, so that magic numbers with the top bit set also match where f_type is a signed
    // 32-bit value.
    switch (static_cast<unsigned long>(st.f_type)) {
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
        return DriveType::Ramdisk;
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:  // cifs
    case 0xFE534D42UL:  // smb2
    case V9FS_MAGIC:
    case 0x00C36400UL:  // ceph
        return DriveType::Remote;
    case ISOFS_SUPER_MAGIC:
    case 0x15013346UL:  // udf
        return DriveType::Cdrom;
    // Unlike ClassifyMount, an unlisted filesystem counts as Fixed here, and no disk is asked
    // whether it is removable.
    default:
        return DriveType::Fixed;
    }
}

}  // namespace platform
