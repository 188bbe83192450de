/*
 * Checks directory listings and the file operations built on them against real files in a fresh
 * folder that serves as drive C. A test builds its files natively, reads them through
 * DirectoryListing or a "C:\" path, and then looks at the native side again to see what really
 * changed. Much of it is about staying inside the drive: links are not followed, other mounts are
 * not entered, and calls that take an open listing act on the directory it holds, whatever its
 * path now names.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/disk_space.h"
#include "platform/drives_internal.h"
#include "platform/file_ops_internal.h"
#include "platform/file_state.h"
#include "platform/listing.h"
#include "tests/support/sandbox.h"

using namespace platform;
namespace fs = std::filesystem;
using tarnwell::test::Sandbox;
using tarnwell::test::WriteFile;

namespace {

struct Listed {
    uint64_t size;
    uint32_t attributes;
    uint64_t device, inode;
    uint32_t links;
};

// Reads the listing to its end, so a second call on it finds nothing. The name gets a string of
// its own because e is filled again on the next round.
std::map<std::string, Listed> ListAll(DirectoryListing& listing)
{
    std::map<std::string, Listed> out;
    DirEntry e;
    while (listing.Next(e))
        out[std::string(e.name)] = {e.size, e.attributes, e.device, e.inode, e.linkCount};
    return out;
}

// Drive C on a fresh folder for each test.
class DriveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = Sandbox::MakeDir("drive");
        ConfigureDrivesFromList("C=" + root.string());
    }
    // The hook must not outlive the test that set it: FaultHookMakesChosenCallsFail installs a
    // lambda that refers to a local vector.
    void TearDown() override
    {
        SetFileOpFaultHookForTest(nullptr);
        ResetDrivesForTest();
    }
    fs::path root;
};

}  // namespace

TEST_F(DriveFixture, ListsEveryEntryWithItsAttributes)
{
    WriteFile(root / "dir" / "plain.txt", 10);
    WriteFile(root / "dir" / ".hidden", 3);
    WriteFile(root / "dir" / "ro", 1);
    chmod((root / "dir" / "ro").c_str(), 0444);
    fs::create_directory(root / "dir" / "sub");
    fs::create_directory(root / "dir" / ".hsub");
    // Sparse, so it costs nothing: the size must come through in 64 bits.
    {
        std::ofstream big(root / "dir" / "big");
    }
    // This is 5368709127 bytes. Cut to 32 bits it would read as 1073741831, so a narrow field
    // anywhere on the way shows up.
    fs::resize_file(root / "dir" / "big", (5ull << 30) + 7);

    DirectoryListing listing;
    ASSERT_TRUE(listing.Open("C:\\dir\\"));
    auto entries = ListAll(listing);
    ASSERT_EQ(entries.size(), 8u);
    // Attributes are compared whole: FILE_ATTRIBUTE_NORMAL stands alone, for a file with nothing
    // else to report. Directories have size 0, and the leading dot hides ".hsub" but not "." and
    // "..". With those two, the six entries made above give the eight expected.
    struct Case {
        const char* name;
        uint64_t size;
        uint32_t attributes;
    } cases[] = {
        {".", 0, FILE_ATTRIBUTE_DIRECTORY},
        {"..", 0, FILE_ATTRIBUTE_DIRECTORY},
        {"plain.txt", 10, FILE_ATTRIBUTE_NORMAL},
        {".hidden", 3, FILE_ATTRIBUTE_HIDDEN},
        {"ro", 1, FILE_ATTRIBUTE_READONLY},
        {"sub", 0, FILE_ATTRIBUTE_DIRECTORY},
        {".hsub", 0, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
        {"big", (5ull << 30) + 7, FILE_ATTRIBUTE_NORMAL},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(entries.count(c.name)) << c.name;
        EXPECT_EQ(entries[c.name].size, c.size) << c.name;
        EXPECT_EQ(entries[c.name].attributes, c.attributes) << c.name;
    }
    EXPECT_FALSE(listing.Next(*std::make_unique<DirEntry>()));  // stays at the end
}

// The names alone come to about 69 KB, so they do not arrive in one small read. An entry lost
// between two reads lowers the count; 1500 files plus "." and ".." make 1502.
TEST_F(DriveFixture, ManyEntriesAcrossBufferRefills)
{
    for (int i = 0; i < 1500; ++i)
        WriteFile(root / "many" / ("a-rather-long-file-name-to-fill-the-buffer-" + std::to_string(i)), 0);
    DirectoryListing listing;
    ASSERT_TRUE(listing.Open("C:\\many\\"));
    EXPECT_EQ(ListAll(listing).size(), 1502u);
}

// The size of a link is the length of its target text, 6 for "inside", and not the 100 bytes of
// the file. A link to a directory is listed as a plain file and cannot be opened as a directory.
TEST_F(DriveFixture, SymlinksAreFilesOfTheirOwnSize)
{
    WriteFile(root / "target" / "inside", 100);
    fs::create_directory_symlink(root / "target", root / "linkdir");
    fs::create_symlink("inside", root / "target" / "linkfile");
    DirectoryListing top;
    ASSERT_TRUE(top.Open("C:\\"));
    auto entries = ListAll(top);
    EXPECT_EQ(entries["linkdir"].attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(entries["linkdir"].size, (root / "target").string().size());
    DirectoryListing child;
    EXPECT_FALSE(child.OpenChild(top, "linkdir"));
    EXPECT_TRUE(child.OpenChild(top, "target"));
    EXPECT_EQ(ListAll(child)["linkfile"].size, 6u);
    // Nor does a path through a link lead anywhere.
    DirectoryListing through;
    EXPECT_FALSE(through.Open("C:\\linkdir\\"));
    EXPECT_EQ(GetFileAttributesA("C:\\linkdir\\inside"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DriveFixture, ALinksTargetIsReadAsItsBytesWithoutFollowingIt)
{
    WriteFile(root / "d" / "file", 3);
    const std::string escaped = "back\\slash\xE9";
    // 300 + 1 + 3000 = 3301 bytes. The first part is too long for a file name, which does not
    // matter because the target is never looked up.
    const std::string longTarget = std::string(300, 'x') + "/" + std::string(3000, 'y');  // past the first buffer
    fs::create_symlink("file", root / "d" / "short");
    fs::create_symlink(longTarget, root / "d" / "long");
    // The backslash and the stray byte occur in both the name and the target. The name is passed
    // in its program form, but the target has to come back as raw bytes.
    fs::create_symlink("..\\\xE9", root / "d" / escaped);
    DirectoryListing dir;
    ASSERT_TRUE(dir.Open("C:\\d\\"));
    const std::pair<std::string, std::string> links[] = {
        {"short", "file"}, {"long", longTarget}, {NativeNameToProgram(escaped), "..\\\xE9"}};
    for (const auto& [name, target] : links) {
        // Starts with old content to show that the result replaces it and is not appended.
        std::string read = "stale";
        EXPECT_TRUE(ReadLinkAt(dir, name, read)) << name;
        EXPECT_EQ(read, target) << name;
    }
    std::string read;
    for (const char* notALink : {"file", "missing", "..", ""})
        EXPECT_FALSE(ReadLinkAt(dir, notALink, read)) << notALink;
}

TEST_F(DriveFixture, HardLinksShareDeviceAndInode)
{
    WriteFile(root / "h" / "one", 5);
    fs::create_hard_link(root / "h" / "one", root / "h" / "two");
    DirectoryListing listing;
    ASSERT_TRUE(listing.Open("C:\\h\\"));
    auto entries = ListAll(listing);
    struct stat st{};
    ASSERT_EQ(stat((root / "h" / "one").c_str(), &st), 0);
    for (const char* name : {"one", "two"}) {
        EXPECT_EQ(entries[name].links, 2u) << name;
        EXPECT_EQ(entries[name].inode, st.st_ino) << name;
        // The device number is packed with major in the upper 32 bits and minor in the lower: 8:17
        // would be 0x800000011.
        EXPECT_EQ(entries[name].device, (uint64_t(major(st.st_dev)) << 32) | minor(st.st_dev)) << name;
    }
}

// A mount below the drive's root is listed as a directory but is closed to OpenChild, Open and the
// delete calls, so work on C: cannot spill over into another filesystem. Mounting needs
// privileges, hence the skip.
TEST_F(DriveFixture, MountPointBelowTheRootCannotBeOpened)
{
    fs::create_directories(root / "mnt");
    if (mount("tarnwell-test", (root / "mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << strerror(errno) << "); needs root";
    WriteFile(root / "mnt" / "inside", 10);
    DirectoryListing top, child, direct;
    ASSERT_TRUE(top.Open("C:\\"));
    auto entries = ListAll(top);
    EXPECT_EQ(entries["mnt"].attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(child.OpenChild(top, "mnt"));
    EXPECT_EQ(errno, EXDEV);
    EXPECT_FALSE(direct.Open("C:\\mnt\\"));
    EXPECT_FALSE(DeleteFileA("C:\\mnt\\inside"));
    EXPECT_TRUE(fs::exists(root / "mnt" / "inside"));
    EXPECT_FALSE(RemoveDirectoryA("C:\\mnt"));
    // MNT_DETACH takes the mount out of the tree at once, even if something still holds it open.
    umount2((root / "mnt").c_str(), MNT_DETACH);
}

// A child must be one plain entry of the open directory. "b/../.." would climb from a to the
// drive's root, and the last name would turn into a '/'. Opening "b" afterwards shows that the
// listing itself works.
TEST_F(DriveFixture, OpenChildRefusesNamesThatLeaveTheDirectory)
{
    fs::create_directories(root / "a" / "b");
    DirectoryListing a, child;
    ASSERT_TRUE(a.Open("C:\\a\\"));
    for (const char* name : {"..", ".", "b/../..", "", "\xEF\x80\xAF"})
        EXPECT_FALSE(child.OpenChild(a, name)) << name;
    EXPECT_TRUE(child.OpenChild(a, "b"));
}

TEST_F(DriveFixture, EscapedNamesListAndDeleteAsThemselves)
{
    WriteFile(root / "e" / "back\\slash", 4);
    DirectoryListing listing;
    ASSERT_TRUE(listing.Open("C:\\e\\"));
    std::string program = NativeNameToProgram("back\\slash");
    auto entries = ListAll(listing);
    ASSERT_TRUE(entries.count(program));
    EXPECT_EQ(entries[program].size, 4u);
    EXPECT_TRUE(DeleteFileAt(listing, program));
    EXPECT_FALSE(fs::exists(root / "e" / "back\\slash"));
}

TEST_F(DriveFixture, ReadOnlyIsClearedOnTheFileItself)
{
    WriteFile(root / "ro" / "f", 1);
    WriteFile(root / "outside", 1);
    chmod((root / "ro" / "f").c_str(), 0444);
    chmod((root / "outside").c_str(), 0444);
    fs::create_symlink(root / "outside", root / "ro" / "link");

    uint32_t a = GetFileAttributesA("C:\\ro\\f");
    ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(a & FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SetFileAttributesA("C:\\ro\\f", a & ~FILE_ATTRIBUTE_READONLY));
    struct stat st{};
    stat((root / "ro" / "f").c_str(), &st);
    // Just the owner's write bit is added: 0444 becomes 0644 and not 0666.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(GetFileAttributesA("C:\\ro\\f"), FILE_ATTRIBUTE_NORMAL);

    chmod((root / "ro" / "f").c_str(), 0444);
    DirectoryListing dir;
    ASSERT_TRUE(dir.Open("C:\\ro\\"));
    auto listed = ListAll(dir);
    // Device and inode from the listing tell which file is meant, so a file that has since taken
    // over the name is not changed.
    EXPECT_TRUE(ClearReadOnlyAt(dir, "f", listed["f"].device, listed["f"].inode));
    stat((root / "ro" / "f").c_str(), &st);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    // A link has no write bit of its own; its target is left alone.
    EXPECT_TRUE(ClearReadOnlyAt(dir, "link", listed["link"].device, listed["link"].inode));
    EXPECT_TRUE(SetFileAttributesA("C:\\ro\\link", FILE_ATTRIBUTE_NORMAL));
    stat((root / "outside").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);

    // Only the file that was listed, and only while no other name shares it.
    WriteFile(root / "ro" / "g", 1);
    chmod((root / "ro" / "g").c_str(), 0444);
    DirectoryListing again;
    ASSERT_TRUE(again.Open("C:\\ro\\"));
    listed = ListAll(again);
    // The name is right but the inode is one off; the next line passes the identity of another
    // existing file. Both must leave the mode at 0444.
    EXPECT_FALSE(ClearReadOnlyAt(again, "g", listed["g"].device, listed["g"].inode + 1));
    EXPECT_FALSE(ClearReadOnlyAt(again, "g", listed["f"].device, listed["f"].inode));
    // A second name of a file outside: even as the very file listed, its mode stays.
    fs::create_hard_link(root / "outside", root / "ro" / "second");
    struct stat o{};
    ASSERT_EQ(stat((root / "outside").c_str(), &o), 0);
    EXPECT_FALSE(ClearReadOnlyAt(again, "second", (uint64_t(major(o.st_dev)) << 32) | minor(o.st_dev), o.st_ino));
    stat((root / "ro" / "g").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    stat((root / "outside").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(DriveFixture, SwappedDirectoryCannotRedirectDeleteFileAt)
{
    WriteFile(root / "walk" / "victim", 1);
    WriteFile(root / "precious" / "victim", 1);
    DirectoryListing dir;
    ASSERT_TRUE(dir.Open("C:\\walk\\"));
    // While the walk holds the directory, it is moved away and replaced by a link.
    fs::rename(root / "walk", root / "walk.old");
    fs::create_directory_symlink(root / "precious", root / "walk");
    // dir still holds the moved directory, so the victim in walk.old goes. Looking up "walk" again
    // would have led through the link to the one in precious.
    EXPECT_TRUE(DeleteFileAt(dir, "victim"));
    EXPECT_TRUE(fs::exists(root / "precious" / "victim"));
    EXPECT_FALSE(fs::exists(root / "walk.old" / "victim"));
    // By path, the link is not followed either.
    EXPECT_FALSE(DeleteFileA("C:\\walk\\victim"));
    EXPECT_TRUE(fs::exists(root / "precious" / "victim"));
    // The link itself is removed as a file.
    EXPECT_TRUE(DeleteFileA("C:\\walk"));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root / "walk")));
    EXPECT_TRUE(fs::exists(root / "precious" / "victim"));
}

// GetLastError gives plain errno values here. RemoveDirectoryA accepts a trailing backslash but
// refuses the root of a drive.
TEST_F(DriveFixture, DirectoryOperationsAndErrors)
{
    EXPECT_TRUE(CreateDirectoryA("C:\\new"));
    EXPECT_FALSE(CreateDirectoryA("C:\\new"));
    EXPECT_EQ(GetLastError(), EEXIST);
    EXPECT_EQ(GetFileAttributesA("C:\\new"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("C:\\"), FILE_ATTRIBUTE_DIRECTORY);
    WriteFile(root / "new" / "f", 1);
    EXPECT_FALSE(RemoveDirectoryA("C:\\new"));
    EXPECT_EQ(GetLastError(), ENOTEMPTY);
    EXPECT_FALSE(DeleteFileA("C:\\new"));  // a directory is not a file
    EXPECT_TRUE(DeleteFileA("C:\\new\\f"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\new\\"));
    EXPECT_FALSE(RemoveDirectoryA("C:\\"));
    EXPECT_TRUE(fs::exists(root));
    EXPECT_EQ(GetFileAttributesA("C:\\missing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ENOENT);
    EXPECT_EQ(GetFileAttributesA("Q:\\x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(DeleteFileA("C:\\..\\..\\etc\\passwd"));  // stays inside C: and finds nothing
}

TEST_F(DriveFixture, FaultHookMakesChosenCallsFail)
{
    WriteFile(root / "fh" / "a", 1);
    WriteFile(root / "fh" / "b", 1);
    std::vector<std::string> seen;
    // The hook is asked before the file is touched and gets the operation and the path as the
    // program wrote it. A non-zero result becomes the error of the call, and 0 lets it go on.
    SetFileOpFaultHookForTest([&](std::string_view op, std::string_view path) {
        seen.push_back(std::string(op) + " " + std::string(path));
        return path == "C:\\fh\\a" ? EBUSY : 0;
    });
    EXPECT_FALSE(DeleteFileA("C:\\fh\\a"));
    EXPECT_EQ(GetLastError(), EBUSY);
    EXPECT_TRUE(fs::exists(root / "fh" / "a"));
    EXPECT_TRUE(DeleteFileA("C:\\fh\\b"));
    EXPECT_EQ(seen, (std::vector<std::string>{"DeleteFile C:\\fh\\a", "DeleteFile C:\\fh\\b"}));
    SetFileOpFaultHookForTest(nullptr);
    EXPECT_TRUE(DeleteFileA("C:\\fh\\a"));
}

TEST_F(DriveFixture, FreeSpaceMatchesStatvfs)
{
    DiskSpace ds{};
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", ds));
    struct statvfs st{};
    ASSERT_EQ(statvfs(root.c_str(), &st), 0);
    EXPECT_EQ(ds.sectorsPerCluster, 1u);
    // A cluster is one sector here, so the total size is bytesPerSector times totalClusters. The
    // blocks of statvfs are counted in f_frsize units; f_bsize is used when that is 0.
    EXPECT_EQ(ds.bytesPerSector, st.f_frsize ? st.f_frsize : st.f_bsize);
    EXPECT_EQ(ds.totalClusters, st.f_blocks);
    // Free space moves with other processes; allow a little drift.
    EXPECT_NEAR(static_cast<double>(ds.freeClusters), static_cast<double>(st.f_bavail), 1024.0);
    DiskSpace none{};
    EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", none));
    // D: is a configured letter whose folder does not exist. It must fail just like Q:, which has
    // no drive at all.
    ConfigureDrivesFromList("C=" + root.string() + ";D=" + (root / "gone").string());
    EXPECT_FALSE(GetDiskFreeSpaceA("D:\\", none));
}

// A pattern at the end is dropped and the directory before it is listed, so "*.*" also finds "f",
// which has no dot. The three entries are "f", "." and "..".
TEST_F(DriveFixture, AFindPatternMeansEveryEntry)
{
    WriteFile(root / "p" / "f", 1);
    for (const char* path : {"C:\\p\\*.*", "C:\\p\\*", "C:\\p\\", "C:\\p"}) {
        DirectoryListing listing;
        ASSERT_TRUE(listing.Open(path)) << path;
        EXPECT_EQ(ListAll(listing).size(), 3u) << path;
    }
}
