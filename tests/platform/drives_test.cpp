/*
 * Checks how drive letters are given to mount points and directories, and how "C:\" paths and
 * native ones are turned into each other. Letters come from a recorded mount table, from a list
 * such as "C=/dir;D=/other" or from ConnectDrive, and are read back through GetLogicalDrives,
 * NativeRoot and GetDriveTypeA. Drives, code page and settings file are shared by the tests, so
 * the fixture clears them. The "Drives" section of that file remembers who owns a letter, so a
 * record must be written before the configuring call that is meant to see it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/drives_internal.h"
#include "platform/profile.h"
#include "tests/support/sandbox.h"

using namespace platform;
namespace fs = std::filesystem;
using tarnwell::test::Sandbox;

namespace {

// A recorded table: the usual pseudo filesystems, a USB stick, a CD, NFS, CIFS, tmpfs, a bind
// mount of a folder of "/", one filesystem mounted twice, an overmounted tmpfs with a mount
// inside it, a mount point with a blank, a stick below /run/media, an unreadable mount and a
// snap.
const char* const kMountInfo =
    "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:5 - proc proc rw\n"
    "24 22 0:22 / /sys rw - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw - devtmpfs udev rw\n"
    "26 25 0:23 / /dev/pts rw - devpts devpts rw\n"
    "27 22 0:24 / /run rw - tmpfs tmpfs rw\n"
    "28 24 0:25 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "30 22 8:17 / /media/usb rw shared:7 master:1 - vfat /dev/sdb1 rw\n"
    "31 22 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
    "32 22 0:40 / /mnt/nfs rw - nfs4 server:/export rw\n"
    "33 22 0:41 / /mnt/smb rw - cifs //host/share rw\n"
    "34 22 0:42 / /tmp rw - tmpfs tmpfs rw\n"
    "35 22 254:1 /srv/deep /mnt/bind rw - ext4 /dev/vda1 rw\n"
    "36 22 8:2 / /data rw - xfs /dev/sda2 rw\n"
    "37 22 8:2 / /data2 rw - xfs /dev/sda2 rw\n"
    "38 22 0:50 / /mnt/over rw - tmpfs tmpfs rw\n"
    "39 38 8:3 / /mnt/over rw - ext4 /dev/sda3 rw\n"
    "40 38 0:51 / /mnt/over/inner rw - tmpfs tmpfs rw\n"
    "41 22 8:4 / /mnt/with\\040space rw - ext4 /dev/sda4 rw\n"
    "42 27 8:33 / /run/media/u/STICK rw - exfat /dev/sdc1 rw\n"
    "43 22 8:5 / /mnt/locked rw - ext4 /dev/sda5 rw\n"
    "44 22 7:0 / /snap/core rw - squashfs /dev/loop0 ro\n"
    "45 22 0:60 / /mnt/sshfs rw - fuse.sshfs user@host:/home rw\n";

class RecordedTable : public MountTableSource {
public:
    std::string text = kMountInfo;
    std::string ReadMountInfo() override { return text; }
    // Returns whether the device is removable and puts its disk into the out parameter: 8:17 gives
    // "sdb" and true. For an unlisted number such as 0:40 it returns false and leaves disk as it
    // was.
    bool IsRemovableDevice(const std::string& majorMinor, std::string& disk) override
    {
        static const std::map<std::string, std::pair<std::string, bool>> devices = {
            {"254:1", {"vda", false}}, {"8:17", {"sdb", true}}, {"11:0", {"sr0", true}},
            {"8:2", {"sda", false}},   {"8:3", {"sda", false}}, {"8:4", {"sda", false}},
            {"8:33", {"sdc", true}},   {"8:5", {"sda", false}}, {"7:0", {"loop0", false}}};
        auto it = devices.find(majorMinor);
        if (it == devices.end())
            return false;
        disk = it->second.first;
        return it->second.second;
    }
    // Refusing this one mount point keeps /mnt/locked out of the expected letters, though its line
    // looks like any other disk's.
    bool CanEnter(const std::string& mountPoint) override { return mountPoint != "/mnt/locked"; }
};

// Keeps a test from seeing the letters of the one before it. The settings file has to go as well
// as the drives in memory, since a letter recorded there stays reserved.
class DrivesTest : public ::testing::Test {
protected:
    void SetUp() override { fs::remove(SettingsFilePath()); }
    void TearDown() override
    {
        SetActiveCodePage(CodePage::Utf8);
        ResetDrivesForTest();
        fs::remove(SettingsFilePath());
    }
};

// Takes a snapshot of the drives in use, letter to native root and type. Reading it with
// operator[] adds an empty entry for a missing letter, so absence must be checked with count or
// size.
std::map<char, std::pair<std::string, unsigned>> Letters()
{
    std::map<char, std::pair<std::string, unsigned>> out;
    uint32_t mask = GetLogicalDrives();
    for (int i = 0; i < platform::kDriveLetters; ++i) {
        if (!(mask & (1u << i)))
            continue;
        char letter = static_cast<char>('A' + i);
        std::string root = std::string(1, letter) + ":\\";
        out[letter] = {NativeRoot(letter), GetDriveTypeA(root)};
    }
    return out;
}

}  // namespace

// C: goes to "/" and the other letters follow the mount points in path order, /data first and /tmp
// last. The pseudo filesystems, the bind mount, the snap, the mount hidden below /mnt/over and the
// one that cannot be entered get no letter.
TEST_F(DrivesTest, MountTableGivesLettersAndTypes)
{
    RecordedTable table;
    ConfigureDrivesFromMountTable(table);
    std::map<char, std::pair<std::string, unsigned>> expected = {
        {'C', {"/", DRIVE_FIXED}},
        {'D', {"/data", DRIVE_FIXED}},                // /data2 is the same filesystem again
        {'E', {"/media/cd", DRIVE_CDROM}},            // sr0 says removable too
        {'F', {"/media/usb", DRIVE_REMOVABLE}},
        {'G', {"/mnt/nfs", DRIVE_REMOTE}},
        {'H', {"/mnt/over", DRIVE_FIXED}},            // the upper mount only
        {'I', {"/mnt/smb", DRIVE_REMOTE}},
        {'J', {"/mnt/sshfs", DRIVE_REMOTE}},
        {'K', {"/mnt/with space", DRIVE_FIXED}},
        {'L', {"/run/media/u/STICK", DRIVE_REMOVABLE}},
        {'M', {"/tmp", DRIVE_RAMDISK}},
    };
    EXPECT_EQ(Letters(), expected);
    // Eleven letters, C to M, are bits 2 to 12: 0x2000 - 4 = 0x1FFC.
    EXPECT_EQ(GetLogicalDrives(), 0x1FFCu);
    EXPECT_EQ(GetPrivateProfileStringA("Drives", "F", "", SettingsFilePath()), "/media/usb");
}

TEST_F(DrivesTest, RootIsDriveCWhereTheMountTableListsNoFilesystemForIt)
{
    // A chroot or a container: the table holds the mounts below "/" but none for "/" itself;
    // without /proc it is empty.
    RecordedTable table;
    table.text = std::string(kMountInfo).substr(std::string_view(kMountInfo).find('\n') + 1);
    ConfigureDrivesFromMountTable(table);
    auto letters = Letters();
    EXPECT_EQ(letters['C'], std::make_pair(std::string("/"), static_cast<unsigned>(TypeOfDirectory("/"))));
    EXPECT_EQ(letters['D'].first, "/data");
    EXPECT_EQ(letters['E'].first, "/media/cd");

    fs::remove(SettingsFilePath());
    table.text.clear();
    ConfigureDrivesFromMountTable(table);
    EXPECT_EQ(GetLogicalDrives(), 1u << 2);
    EXPECT_EQ(NativeRoot('C'), "/");
}

TEST_F(DrivesTest, LettersStayWithTheirMountPoints)
{
    RecordedTable table;
    ConfigureDrivesFromMountTable(table);
    // The stick at /media/usb goes away and a new disk appears at /aaa.
    std::string text = kMountInfo;
    text.erase(text.find("30 22 8:17"), std::string("30 22 8:17 / /media/usb rw shared:7 master:1 - vfat /dev/sdb1 rw\n").size());
    text += "46 22 8:6 / /aaa rw - ext4 /dev/sda6 rw\n";
    table.text = text;
    ConfigureDrivesFromMountTable(table);
    auto letters = Letters();
    EXPECT_EQ(letters['D'].first, "/data");
    EXPECT_EQ(letters['E'].first, "/media/cd");
    EXPECT_EQ(letters.count('F'), 0u);  // kept for the stick
    // /aaa sorts before /data and still gets N:. The first run recorded C: to M:, and F: stays
    // reserved though its stick is gone, so N: is the first letter without an owner.
    EXPECT_EQ(letters['N'].first, "/aaa");
    // The stick comes back: same letter.
    text += "47 22 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n";
    table.text = text;
    ConfigureDrivesFromMountTable(table);
    EXPECT_EQ(NativeRoot('F'), "/media/usb");
    EXPECT_EQ(NativeRoot('N'), "/aaa");
}

// Mount tables write blank, tab, newline and backslash inside a field as \040, \011, \012 and
// \134. Fields must be split before this is undone, or "/dev/sd\040a" would fall into two.
TEST_F(DrivesTest, MountInfoFieldsAreUnescaped)
{
    // The optional fields before the "-" vary in number, here two, so type and source are found
    // from the dash and not by counting. The second line has no dash and gives no entry.
    auto entries = ParseMountInfo("41 22 8:4 /a\\134b /mnt/x\\011y\\012z rw shared:1 master:2 - ext4 /dev/sd\\040a rw\n"
                                  "garbage line\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].root, "/a\\b");
    EXPECT_EQ(entries[0].mountPoint, "/mnt/x\ty\nz");
    EXPECT_EQ(entries[0].source, "/dev/sd a");
    EXPECT_EQ(entries[0].fsType, "ext4");
}

TEST_F(DrivesTest, DriveMaskAndTypesFromSpec)
{
    fs::path a = Sandbox::MakeDir("driveA"), z = Sandbox::MakeDir("driveZ");
    // Entries are a letter, '=' and a path, with an optional ",remote" after it. "bad" has no '='
    // and "1" is no letter, so both are dropped without harm to the rest. Q: counts as a drive
    // although its directory is missing.
    ConfigureDrivesFromList("A=" + a.string() + ";Z=" + z.string() + ",remote;Q=/nonexistent/x;bad;1=/x");
    EXPECT_EQ(GetLogicalDrives(), (1u << 0) | (1u << 25) | (1u << 16));
    EXPECT_EQ(GetDriveTypeA("A:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("z:\\"), DRIVE_REMOTE);
    EXPECT_EQ(NativeRoot('Z'), z.string());
    EXPECT_EQ(GetDriveTypeA("Q:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("B:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("A:\\sub\\"), DRIVE_NO_ROOT_DIR);
}

TEST_F(DrivesTest, ProgramPathsStayInsideTheDrive)
{
    fs::path c = Sandbox::MakeDir("driveC");
    fs::path d = c / "sub";
    fs::create_directories(d);
    // C's root is given with a trailing slash, which must not show up as "//" in the results. D:
    // lies inside C:, so a path below it matches two roots.
    ConfigureDrivesFromList("C=" + c.string() + "/;D=" + d.string());
    std::string root = c.string();
    // An empty optional means the path is refused. In "C:\a\..\..\b\.\c" the first ".." cancels a,
    // the second has nothing left to cancel and "." is dropped, which leaves root/b/c. An escape
    // that would become '/' or ".." is refused instead, as it would add a step to the native path.
    struct Case {
        const char* program;
        std::optional<std::string> native;
    } cases[] = {
        {"C:\\", root},
        {"C:", root},
        {"c:\\WORK\\a", root + "/WORK/a"},
        {"C:\\WORK\\PROJ\\", root + "/WORK/PROJ"},
        {"C:\\..\\..\\etc\\passwd", root + "/etc/passwd"},
        {"C:\\a\\..\\..\\b\\.\\c", root + "/b/c"},
        {"C:/a//b", root + "/a/b"},
        {"C:\\a\\\xEF\x80\xAF\\b", std::nullopt},              // an escaped '/'
        {"C:\\\xEF\x80\xAE\xEF\x80\xAE\\x", std::nullopt},      // an escaped ".."
        {"E:\\x", std::nullopt},
        {"\\x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& t : cases)
        EXPECT_EQ(ToNativePath(t.program), t.native) << t.program;
    // Without the length the string would end at the NUL and be the valid path "C:\a".
    EXPECT_EQ(ToNativePath(std::string("C:\\a\0b", 6)), std::nullopt);

    EXPECT_EQ(ToProgramPath(root), "C:\\");
    EXPECT_EQ(ToProgramPath(root + "/x/y"), "C:\\x\\y");
    EXPECT_EQ(ToProgramPath(root + "/x/y/"), "C:\\x\\y\\");
    EXPECT_EQ(ToProgramPath(d.string() + "/f"), "D:\\f");          // longest root
    EXPECT_EQ(ToProgramPath(root + "/subway"), "C:\\subway");       // not a prefix by name
    // The ".." is worked out before a drive is chosen. Matching the text first would pick D:,
    // although the path does not lie below its root.
    EXPECT_EQ(ToProgramPath(root + "/sub/../x"), "C:\\x");
    EXPECT_EQ(ToProgramPath("/definitely/elsewhere"), "");
}

// A native name must survive the way to a program name and back whatever its bytes are, or a
// listed file could not be reached again by the name shown for it.
TEST_F(DrivesTest, HostileNamesRoundTripByteForByte)
{
    fs::path c = Sandbox::MakeDir("hostile");
    ConfigureDrivesFromList("C=" + c.string());
    struct Case {
        CodePage page;
        std::string native;
    } cases[] = {
        {CodePage::Utf8, "a\\b"},
        {CodePage::Utf8, "\\"},
        {CodePage::Utf8, "\xEF\x81\x9C"},        // the escape of '\' itself
        {CodePage::Utf8, "\xEF\x80\x80x"},
        {CodePage::Utf8, "\xFF\xFE"},
        {CodePage::Utf8, "\xE3\x81"},            // cut short
        {CodePage::Utf8, "\xEF\x81\\"},
        {CodePage::Utf8, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {CodePage::Utf8, "..."},
        {CodePage::Cp932, "\x83\x5C"},           // "ソ" stays as it is
        {CodePage::Cp932, "a\x83"},              // lone lead byte at the end
        {CodePage::Cp932, "\\\x83"},
        {CodePage::Cp932, "\xF0\x40"},           // what the escape looks like
        {CodePage::Cp932, "\xF1\xFC\xF0"},
        {CodePage::Cp932, "\x95\x5C\x8E\xA6"},
    };
    for (const auto& t : cases) {
        // The page decides what a backslash is: in CP932 0x5C can also be the second byte of a
        // character. That is why the check below uses FindChar, where a plain byte search would
        // stop inside "\x83\x5C".
        SetActiveCodePage(t.page);
        std::string program = NativeNameToProgram(t.native);
        EXPECT_EQ(ProgramNameToNative(program), t.native) << testing::PrintToString(t.native);
        // The program form never holds a separator of its own.
        EXPECT_EQ(FindChar(program, '\\'), std::string::npos) << testing::PrintToString(t.native);
        // The name stands in the middle as well as at the end. In the middle, the lone 0x83 of
        // "a\x83" would swallow the separator after it if it were not escaped.
        std::string path = "C:\\" + program + "\\" + program;
        EXPECT_EQ(ToNativePath(path), c.string() + "/" + t.native + "/" + t.native)
            << testing::PrintToString(t.native);
        EXPECT_EQ(ToProgramPath(c.string() + "/" + t.native), "C:\\" + program);
    }
    SetActiveCodePage(CodePage::Utf8);
    // A backslash and a name that already looks like its escape need different program names, or
    // the way back could not tell them apart.
    EXPECT_NE(NativeNameToProgram("\\"), NativeNameToProgram("\xEF\x81\x9C"));
    EXPECT_EQ(NativeNameToProgram("plain name.txt"), "plain name.txt");
}

TEST_F(DrivesTest, RandomNamesRoundTripInBothCodePages)
{
    fs::path c = Sandbox::MakeDir("random");
    ConfigureDrivesFromList("C=" + c.string());
    const unsigned char alphabet[] = {'a', '.', '\\', 0x5C, 0x83, 0x81, 0xF0, 0xF1, 0x40, 0xEF, 0x80,
                                      0x81, 0x9C, 0xE3, 0xFF, 0xC3, 0xA9, 0xBF, 0xFC, 0x20};
    std::mt19937 rng(12345);
    for (CodePage page : {CodePage::Utf8, CodePage::Cp932}) {
        SetActiveCodePage(page);
        std::set<std::string> programs;
        for (int n = 0; n < 20000; ++n) {
            std::string name;
            int len = 1 + static_cast<int>(rng() % 7);
            for (int i = 0; i < len; ++i)
                name.push_back(static_cast<char>(alphabet[rng() % sizeof alphabet]));
            // These are steps in a path and not names of entries, so ToNativePath would resolve
            // them away.
            if (name == "." || name == "..")
                continue;
            std::string program = NativeNameToProgram(name);
            ASSERT_EQ(ProgramNameToNative(program), name) << testing::PrintToString(name);
            // The first separator found must be the appended one. A smaller position would mean a
            // backslash left unescaped, and npos that the last byte of the name had swallowed the
            // separator.
            ASSERT_EQ(FindChar(program + "\\", '\\'), program.size()) << testing::PrintToString(name);
            ASSERT_EQ(ToNativePath("C:\\" + program + "\\x"), c.string() + "/" + name + "/x")
                << testing::PrintToString(name);
        }
    }
}

// The search goes up from C: and gives 0 when no letter is left. With "C;D;F" taken it skips the
// free A: and B: and returns E:.
TEST_F(DrivesTest, ConnectDriveTakesTheLowestFreeLetterFromCAndStoresIt)
{
    fs::path c = Sandbox::MakeDir("connC"), share = Sandbox::MakeDir("share");
    std::string root = fs::canonical(share).string();
    // A: and B: stay free: the default compress entry writes to the floppy A:.
    struct Case {
        std::string letters;
        char expected;
    } cases[] = {
        {"", 'C'},
        {"C", 'D'},
        {"A;C", 'D'},
        {"C;D;F", 'E'},
        {"CDEFGHIJKLMNOPQRSTUVWXYZ", 0},
    };
    for (const auto& t : cases) {
        // A record left by the case before would keep its letter reserved and shift the expected
        // one.
        fs::remove(SettingsFilePath());
        std::string mapping;
        for (char l : t.letters)
            if (l != ';')
                mapping += std::string(1, l) + "=" + c.string() + ";";
        ConfigureDrivesFromList(mapping);
        uint32_t before = GetLogicalDrives();
        char letter = ConnectDrive(share.string());
        EXPECT_EQ(letter, t.expected) << t.letters;
        if (!t.expected) {
            EXPECT_EQ(GetLogicalDrives(), before);
            continue;
        }
        std::string key(1, t.expected);
        EXPECT_EQ(NativeRoot(t.expected), root) << t.letters;
        EXPECT_EQ(ConnectDrive(share.string()), t.expected) << t.letters;
        EXPECT_EQ(GetPrivateProfileStringA("Drives", key, "", SettingsFilePath()), "dir:" + root);
        // Exactly one bit is added: for "C;D;F" the mask goes from 0x2C to 0x3C.
        EXPECT_EQ(GetLogicalDrives(), before | (1u << (t.expected - 'A'))) << t.letters;
    }
    EXPECT_EQ(ConnectDrive((share / "missing").string()), 0);
}

// After ResetDrivesForTest the letters are worked out anew from the environment and the settings
// file. The environment wins over a record, and a record that gives no drive still reserves its
// letter.
TEST_F(DrivesTest, ConnectionsComeBackAtTheNextStartBesideTheEnvironmentsLetters)
{
    // The sandbox's environment gives C: only.
    ResetDrivesForTest();
    std::string driveC = NativeRoot('C');
    fs::path share = Sandbox::MakeDir("kept"), gone = Sandbox::MakeDir("gone"), other = Sandbox::MakeDir("other");
    std::string shareRoot = fs::canonical(share).string();
    ASSERT_EQ(ConnectDrive(share.string()), 'D');
    ASSERT_EQ(ConnectDrive(gone.string()), 'E');
    fs::remove(gone);
    // What other runs left: one for a letter the environment gives, one of C:'s own root, an
    // automatic mount letter, a relative path.
    WritePrivateProfileStringA("Drives", "C", "dir:" + fs::canonical(other).string(), SettingsFilePath());
    WritePrivateProfileStringA("Drives", "F", "dir:" + driveC, SettingsFilePath());
    WritePrivateProfileStringA("Drives", "G", "/", SettingsFilePath());
    WritePrivateProfileStringA("Drives", "H", "dir:relative", SettingsFilePath());
    WritePrivateProfileStringA("Drives", "I", "dir:" + fs::canonical(other).string() + "/./", SettingsFilePath());

    ResetDrivesForTest();  // as at a restart
    auto letters = Letters();
    // C: is from the environment, D: and I: are from records. E: has lost its directory, F:
    // repeats C's root, G: lacks the "dir:" and H: is relative. Their letters stay reserved, which
    // makes J: the next one to give away.
    ASSERT_EQ(letters.size(), 3u);
    EXPECT_EQ(letters['C'].first, driveC);
    EXPECT_EQ(letters['D'].first, shareRoot);
    EXPECT_NE(letters['D'].second, DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(letters['I'].first, fs::canonical(other).string());
    EXPECT_EQ(ToProgramPath(shareRoot + "/x"), "D:\\x");
    // Letters with a record are not given away: the gone one keeps E: for when it is back.
    EXPECT_EQ(ConnectDrive(Sandbox::MakeDir("new").string()), 'J');
    fs::create_directories(gone);
    ResetDrivesForTest();
    EXPECT_EQ(NativeRoot('E'), fs::canonical(gone).string());
}

// A connected directory below a mount point takes its type from the mount that holds it. The
// directories really exist here, while the mounts are just lines in the recorded table.
TEST_F(DrivesTest, ConnectedDirectoryTakesTheTypeOfTheMountItLiesOn)
{
    fs::path base = fs::canonical(Sandbox::MakeDir("typed"));
    struct Case {
        const char* mount;  // the recorded mount line after the mount point
        unsigned expected;
    } cases[] = {
        {"rw - nfs4 server:/export rw", DRIVE_REMOTE},
        {"rw - cifs //host/share rw", DRIVE_REMOTE},
        {"rw - fuse.sshfs user@host:/srv rw", DRIVE_REMOTE},
        {"rw - ext4 /dev/sda2 rw", DRIVE_FIXED},
        {"rw - vfat /dev/sdb1 rw", DRIVE_REMOVABLE},
        {"rw - tmpfs tmpfs rw", DRIVE_RAMDISK},
    };
    // One device number for each case, in the same order. Of the two that RecordedTable knows,
    // 8:17 is removable and 8:2 is not, which tells the vfat case from the ext4 one.
    const char* devices[] = {"0:80", "0:81", "0:82", "8:2", "8:17", "0:83"};
    RecordedTable table;
    std::string stored;
    int n = 0;
    for (const auto& t : cases) {
        fs::path mountPoint = base / ("m" + std::to_string(n));
        fs::create_directories(mountPoint / "sub");
        // For n = 0 this gives "60 22 0:80 / ", the path of m0 and "rw - nfs4 server:/export rw".
        // Parent 22 is the mount of "/".
        table.text += std::to_string(60 + n) + " 22 " + devices[n] + " / " + mountPoint.string() + " " + t.mount + "\n";
        WritePrivateProfileStringA("Drives", std::string(1, static_cast<char>('R' + n)),
                                   "dir:" + (mountPoint / "sub").string(), SettingsFilePath());
        ++n;
    }
    // A directory under a tmpfs that is covered by a disk is on the disk.
    fs::create_directories(base / "over" / "inner");
    // Mount 71 names 70 as its parent and has the same mount point, so it lies on top and its disk
    // decides the type.
    table.text += "70 22 0:90 / " + (base / "over").string() + " rw - tmpfs tmpfs rw\n" + "71 70 8:3 / " +
                  (base / "over").string() + " rw - ext4 /dev/sda3 rw\n";
    WritePrivateProfileStringA("Drives", "Y", "dir:" + (base / "over" / "inner").string(), SettingsFilePath());
    ConfigureDrivesFromMountTable(table);
    for (n = 0; n < static_cast<int>(std::size(cases)); ++n) {
        char letter = static_cast<char>('R' + n);
        EXPECT_EQ(NativeRoot(letter), (base / ("m" + std::to_string(n)) / "sub").string());
        EXPECT_EQ(GetDriveTypeA(std::string(1, letter) + ":\\"), cases[n].expected) << cases[n].mount;
    }
    EXPECT_EQ(GetDriveTypeA("Y:\\"), DRIVE_FIXED);
    // The mount points themselves are automatic letters of the same types.
    EXPECT_EQ(GetDriveTypeA(ToProgramPath((base / "m0").string())), DRIVE_REMOTE);
    // A stored connection of a mount point is that mount's letter, not a second drive of it.
    fs::remove(SettingsFilePath());
    WritePrivateProfileStringA("Drives", "Q", "dir:" + (base / "m0").string(), SettingsFilePath());
    ConfigureDrivesFromMountTable(table);
    EXPECT_EQ(ToProgramPath((base / "m0").string()), "Q:\\");
    EXPECT_EQ(GetDriveTypeA("Q:\\"), DRIVE_REMOTE);
}
