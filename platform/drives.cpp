// The drive letters: which native directory each letter stands for, configured once from the
// environment's list or from the mount table, with the letters kept in the settings file's
// "Drives" section so stored paths stay valid.
#include "platform/drives.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "platform/drives_internal.h"
#include "platform/native_path.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr const char* kDrivesSection = "Drives";
// Marks a stored value as a connected directory. A value without it is read as a mount point:
// "dir:/srv/a" is a directory, "/srv/a" a mount.
constexpr const char* kDirPrefix = "dir:";

// None marks a free letter. The other values decide how a drive's type is answered: a Mount's
// stored type is returned as it is, while List and Connected drives are first checked for a
// directory that still exists.
enum class Origin { None, List, Mount, Connected };

// One slot of g_drives, indexed by letter with 0 for A. A free slot keeps its default values, so
// its root is empty.
struct Drive {
    Origin origin = Origin::None;
    std::string root;      // lexically normal, no final slash except "/"
    std::string realRoot;  // the root with links resolved, for matching the current directory
    DriveType type = DriveType::Unknown;
    std::string source, fsType;
};

// Guards g_drives, g_configured and g_fromList. The functions ending in Locked, and SetDrive,
// expect the caller to hold it exclusively; they don't take it themselves.
std::shared_mutex g_mutex;
std::array<Drive, kDriveLetters> g_drives;
bool g_configured = false;
// Set from a letter list (no automatic letters): connections are then stored as directories,
// since a stored mount point would be taken for an automatic letter.
bool g_fromList = false;

// A: and B: are the floppy letters; the default compress entries write to A:\.
constexpr int kFirstConnectLetter = 2;

// Compares character ranges instead of asking the locale, so only the 26 ASCII letters count. 'c'
// and 'C' both give 2, and -1 means no letter.
int LetterIndex(char c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    return -1;
}

// ---- the "Drives" section and the configuration ----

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

// Both forms of the root are worked out here, once. If a link in the path is redirected later,
// realRoot keeps the old target until the letter is set again.
void SetDrive(int index, Origin origin, const std::string& root, DriveType type, std::string source = {},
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

// One entry of a letter list: LETTER=FOLDER, with an optional ",type" suffix that lets tests
// give drives of other kinds.
struct ListEntry {
    int letter = -1;
    std::string root;
    DriveType type = DriveType::Fixed;
};

// Empty when the entry is taken, else why it is ignored.
std::string ParseListEntry(std::string_view item, ListEntry& entry)
{
    // At least three characters are needed, so "C=" fails here, while "C=x" passes and is refused
    // below for its relative folder.
    if (item.size() < 3 || item[1] != '=' || LetterIndex(item[0]) < 0)
        return "not of the form LETTER=FOLDER";
    // The entry is filled in before the folder is judged, so its fields mean something only when
    // the returned reason is empty.
    entry.letter = LetterIndex(item[0]);
    entry.root = std::string(item.substr(2));
    entry.type = DriveType::Fixed;
    static const std::pair<const char*, DriveType> kTypes[] = {
        {"fixed", DriveType::Fixed}, {"removable", DriveType::Removable}, {"remote", DriveType::Remote},
        {"cdrom", DriveType::Cdrom}, {"ramdisk", DriveType::Ramdisk},     {"unknown", DriveType::Unknown}};
    // Only a known word after the last comma is cut off. "/data,remote" becomes "/data" with type
    // Remote, whereas "/data/a,b" keeps its comma and stays Fixed, so folders with commas in their
    // names still work.
    std::size_t comma = entry.root.rfind(',');
    if (comma != std::string::npos) {
        for (auto& [word, t] : kTypes) {
            if (entry.root.compare(comma + 1, std::string::npos, word) == 0) {
                entry.type = t;
                entry.root.resize(comma);
                break;
            }
        }
    }
    // A relative folder would depend on where the program happens to be started.
    if (entry.root.empty() || entry.root[0] != '/')
        return "the folder is not an absolute path";
    return {};
}

// Starts from an empty table, so letters the list leaves out are free afterwards. Refused entries
// are skipped, and when a letter appears twice the later entry replaces the earlier one. Nothing
// is written to the settings file.
void ConfigureFromListLocked(std::string_view mapping)
{
    g_drives = {};
    std::size_t pos = 0;
    while (pos < mapping.size()) {
        ListEntry entry;
        if (ParseListEntry(NextPart(mapping, pos, ';'), entry).empty())
            SetDrive(entry.letter, Origin::List, entry.root, entry.type);
    }
    g_configured = true;
    g_fromList = true;
}

// Compares the directory as given and with its links resolved, so a folder reached through a link
// isn't taken for a new drive.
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
    // The mount table is read at most once, and only when a stored directory has passed the
    // checks.
    bool read = false;
    for (int i = 0; i < kDriveLetters; ++i) {
        if (g_drives[static_cast<std::size_t>(i)].origin != Origin::None)
            continue;
        std::string value = StoredLetter(i);
        if (!StartsWith(value, kDirPrefix))
            continue;
        std::string dir = value.substr(std::string_view(kDirPrefix).size());
        if (dir.empty() || dir[0] != '/')
            continue;
        dir = NormalizeNative(dir);
        // HasDriveAt also sees the letters set earlier in this loop, so a directory stored under
        // two letters comes back only at the first.
        if (!IsDirectory(dir) || HasDriveAt(dir))
            continue;
        if (!read) {
            mountInfo = source.ReadMountInfo();
            read = true;
        }
        SetDrive(i, Origin::Connected, dir, TypeOfConnectedDirectory(dir, mountInfo, source));
    }
}

// Works in two passes. Stored letters are honoured first, in alphabetical order, then each mount
// still without a letter gets a free one, which is stored for the next run. The order matters:
// handing out free letters first could take one that a stored value claims.
void ConfigureFromMountTableLocked(MountTableSource& source)
{
    g_drives = {};
    std::string mountInfo = source.ReadMountInfo();
    std::vector<VisibleMount> mounts = VisibleMounts(mountInfo, source);
    // "/" is always there, even where the table lists no filesystem for it (a chroot, a
    // container, no /proc): it is C: all the same.
    if (std::none_of(mounts.begin(), mounts.end(), [](const VisibleMount& m) { return m.mountPoint == "/"; }))
        mounts.insert(mounts.begin(), VisibleMount{"/", {}, {}, TypeOfDirectory("/")});

    std::array<std::string, kDriveLetters> stored;
    for (int i = 0; i < kDriveLetters; ++i)
        stored[static_cast<std::size_t>(i)] = StoredLetter(i);

    // placed marks mounts that have a letter, so none gets two. reserved marks letters stored for
    // a mount point, whether or not it is mounted now.
    std::vector<bool> placed(mounts.size(), false);
    std::array<bool, kDriveLetters> reserved{};
    for (int i = 0; i < kDriveLetters; ++i) {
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
            // Unlike the merge after a list, this doesn't require the directory to exist: the
            // letter is taken even while the directory is missing.
            if (!mount)
                SetDrive(i, Origin::Connected, dir, TypeOfConnectedDirectory(dir, mountInfo, source));
            continue;
        }
        // Set before the search, so the letter stays reserved when its mount isn't found. A drive
        // that is unplugged for one run then finds its letter again.
        reserved[static_cast<std::size_t>(i)] = true;
        for (std::size_t m = 0; m < mounts.size(); ++m) {
            if (!placed[m] && mounts[m].mountPoint == value) {
                SetDrive(i, Origin::Mount, mounts[m].mountPoint, mounts[m].type, mounts[m].source, mounts[m].fsType);
                placed[m] = true;
                break;
            }
        }
    }
    // The lowest letter at or after from that has no drive, or -1. Reserved letters are passed
    // over unless takeReserved is set.
    auto freeLetter = [&](int from, bool takeReserved) {
        for (int i = from; i < kDriveLetters; ++i)
            if (g_drives[static_cast<std::size_t>(i)].origin == Origin::None &&
                (takeReserved || !reserved[static_cast<std::size_t>(i)]))
                return i;
        return -1;
    };
    for (std::size_t m = 0; m < mounts.size(); ++m) {
        if (placed[m])
            continue;
        // With nothing stored, "/" gets C: (index 2) and "/home" gets D: (index 3). Other mounts
        // try D: upwards before C:, and so does "/" when C: is taken or reserved. A: and B: are
        // not handed out here.
        int letter = -1;
        if (mounts[m].mountPoint == "/")
            letter = freeLetter(2, false) == 2 ? 2 : -1;
        if (letter < 0)
            letter = freeLetter(3, false);
        if (letter < 0)
            letter = freeLetter(2, false);
        if (letter < 0)  // all letters given once: reuse one of a mount that is gone now
            letter = freeLetter(3, true);
        // No letter is left even among the reserved ones, so this mount goes without.
        if (letter < 0)
            continue;
        SetDrive(letter, Origin::Mount, mounts[m].mountPoint, mounts[m].type, mounts[m].source, mounts[m].fsType);
        // When a reserved letter was reused, this overwrites the stored mount point, and the
        // absent mount loses its claim to the letter.
        StoreLetter(letter, mounts[m].mountPoint);
    }
    g_configured = true;
    g_fromList = false;
}

// Must be called without g_mutex held, since it locks the mutex itself and a shared_mutex can't be
// locked again by the same thread. Once configured, a call costs just a shared lock.
void EnsureConfigured()
{
    {
        std::shared_lock lock(g_mutex);
        if (g_configured)
            return;
    }
    std::unique_lock lock(g_mutex);
    // Another thread may have configured the letters between the release of the shared lock and
    // this one, so the flag is checked again.
    if (g_configured)
        return;
    // A variable that is set but empty counts as unset and leads to the mount table.
    if (const char* mapping = std::getenv(kDriveListVariable); mapping && mapping[0]) {
        ConfigureFromListLocked(mapping);
        MergeStoredConnectionsLocked(SystemMountTable());
    } else {
        ConfigureFromMountTableLocked(SystemMountTable());
    }
}

}  // namespace

// Looks at the first two characters only, so "c:foo" passes with index 2. Use index only after
// true: on failure it is either untouched or -1.
bool ParseLetter(std::string_view path, int& index)
{
    if (path.size() < 2 || path[1] != ':')
        return false;
    index = LetterIndex(path[0]);
    return index >= 0;
}

// Uses the same parser as the configuration, so an entry is reported exactly when it would be
// skipped there. It changes no drive and needs no lock.
std::vector<std::string> IgnoredDriveListEntries(std::string_view mapping)
{
    std::vector<std::string> ignored;
    std::size_t pos = 0;
    while (pos < mapping.size()) {
        std::string_view item = NextPart(mapping, pos, ';');
        ListEntry entry;
        std::string why = item.empty() ? std::string() : ParseListEntry(item, entry);
        if (!why.empty())
            ignored.push_back("\"" + std::string(item) + "\" is ignored: " + why);
    }
    return ignored;
}

// Marks the letters as configured, so EnsureConfigured won't consult the environment afterwards.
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

// Clears only what is in memory; letters in the settings file stay and are read again at the next
// configuration.
void ResetDrivesForTest()
{
    std::unique_lock lock(g_mutex);
    g_drives = {};
    g_configured = false;
    g_fromList = false;
}

// Drives at C: and D: give 4 + 8 = 12. A listed or connected drive keeps its bit while its
// directory is missing, though its type is then NoRootDir.
uint32_t GetLogicalDrives()
{
    EnsureConfigured();
    std::shared_lock lock(g_mutex);
    uint32_t mask = 0;
    for (int i = 0; i < kDriveLetters; ++i)
        if (g_drives[static_cast<std::size_t>(i)].origin != Origin::None)
            mask |= 1u << i;
    return mask;
}

namespace {

// Takes "C:" and "C:\" in either case; a longer path or another third character gives NoRootDir.
DriveType DriveTypeOf(std::string_view rootPath)
{
    int index;
    if (!ParseLetter(rootPath, index) || rootPath.size() > 3 || (rootPath.size() == 3 && rootPath[2] != '\\'))
        return DriveType::NoRootDir;
    EnsureConfigured();
    // Copied under the lock so the directory checks below run without it; a slow filesystem then
    // doesn't hold up threads that need the table.
    Drive d;
    {
        std::shared_lock lock(g_mutex);
        d = g_drives[static_cast<std::size_t>(index)];
    }
    switch (d.origin) {
    case Origin::None:
        return DriveType::NoRootDir;
    case Origin::Mount:
        return d.type;
    case Origin::List:
        return IsDirectory(d.root) ? d.type : DriveType::NoRootDir;
    case Origin::Connected:
        if (!IsDirectory(d.root))
            return DriveType::NoRootDir;
        // Missing when it was configured: nothing was known of its filesystem then.
        return d.type == DriveType::NoRootDir ? TypeOfDirectory(d.root) : d.type;
    }
    return DriveType::Unknown;
}

}  // namespace

unsigned GetDriveTypeA(std::string_view rootPath)
{
    return static_cast<unsigned>(DriveTypeOf(rootPath));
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

// The longest root wins: with C: at "/" and D: at "/home", "/home/ann" gives D: and length 5.
// Between roots of equal length the lower letter stays, because a later one must be strictly
// longer. Without a match rootLength is 0.
int DriveHoldingNativePath(const std::string& path, std::size_t& rootLength)
{
    EnsureConfigured();
    int best = -1;
    std::size_t bestLen = 0;
    {
        std::shared_lock lock(g_mutex);
        for (int i = 0; i < kDriveLetters; ++i) {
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
    rootLength = bestLen;
    return best;
}

char ConnectDrive(const std::string& nativeDir)
{
    if (nativeDir.empty() || !IsDirectory(nativeDir))
        return 0;
    std::string dir = NormalizeNative(RealOrSame(nativeDir));
    // Has to come before the exclusive lock below, because it locks g_mutex itself.
    EnsureConfigured();
    MountTableSource& table = SystemMountTable();
    std::string mountInfo = table.ReadMountInfo();
    bool isMount = false;
    std::string src, fsType;
    DriveType type = DriveType::Fixed;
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
    // Held from the search for an existing letter until the new one is set, so two threads can't
    // take the same letter or connect one directory twice.
    std::unique_lock lock(g_mutex);
    for (int i = 0; i < kDriveLetters; ++i) {
        const Drive& d = g_drives[static_cast<std::size_t>(i)];
        if (d.origin != Origin::None && (d.root == dir || d.realRoot == dir))
            return static_cast<char>('A' + i);
    }
    bool asMount = isMount && !g_fromList;
    for (int i = kFirstConnectLetter; i < kDriveLetters; ++i) {
        if (g_drives[static_cast<std::size_t>(i)].origin != Origin::None)
            continue;
        // If D: is stored for "/mnt/usb" and that isn't mounted, connecting "/data" skips D: and
        // goes on to E:. A value that already names this directory, in either form, doesn't block
        // the letter.
        std::string stored = StoredLetter(i);
        if (!stored.empty() && stored != dir && stored != kDirPrefix + dir)
            continue;  // kept for a mount that is away now
        std::string value = asMount ? dir : kDirPrefix + dir;
        // Stored before the table changes, so a failed write returns 0 with the drives as they
        // were.
        if (!WritePrivateProfileStringA(kDrivesSection, std::string(1, static_cast<char>('A' + i)), value,
                                        SettingsFilePath()))
            return 0;
        if (asMount)
            SetDrive(i, Origin::Mount, dir, type, src, fsType);
        else
            SetDrive(i, Origin::Connected, dir, type, src, fsType);
        return static_cast<char>('A' + i);
    }
    // Each letter from C: to Z: is in use or kept for something else.
    return 0;
}

std::vector<NetworkMount> UnletteredNetworkMounts()
{
    EnsureConfigured();
    std::vector<NetworkMount> out;
    for (const auto& m : VisibleMounts(SystemMountTable().ReadMountInfo(), SystemMountTable(), true)) {
        if (m.type != DriveType::Remote)
            continue;
        bool lettered = false;
        {
            // Locked afresh for each mount, and not while the mount table is read. The result can
            // therefore be outdated if a drive is connected meanwhile.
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
