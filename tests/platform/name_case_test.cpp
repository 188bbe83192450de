// Program paths on a case-sensitive folder: a name missing as written is the one entry that
// differs from it only in case, an exact name always wins, two candidates are refused, and
// links and mounts on the way keep their rules, with and without openat2.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/change_watch.h"
#include "platform/codepage.h"
#include "platform/drives_internal.h"
#include "platform/file_ops.h"
#include "platform/listing.h"
#include "platform/listing_internal.h"
#include "platform/name_case.h"
#include "tests/support/bind_mount.h"
#include "tests/support/code_page.h"
#include "tests/support/openat2_filter.h"
#include "tests/support/sandbox.h"

using namespace platform;
namespace fs = std::filesystem;
using tarnwell::test::CodePageScope;
using tarnwell::test::Sandbox;
using tarnwell::test::WriteFile;

namespace {

using Mode = tarnwell::test::Openat2Mode;
constexpr const auto& kModes = tarnwell::test::kOpenat2Modes;

void RunIn(const Mode& mode, const std::function<void()>& body) { tarnwell::test::RunInOpenat2Mode(mode, body); }

// True when fd is the entry at expected.
bool SameObject(int fd, const fs::path& expected)
{
    struct stat a{}, b{};
    return fstat(fd, &a) == 0 && lstat(expected.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class NameCaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = Sandbox::MakeDir("name-case");
        ConfigureDrivesFromList("C=" + root.string());
        // Case decides on this folder, or nothing here would be tested.
        fs::create_directory(root / "probe");
        caseSensitive = !fs::exists(root / "PROBE");
        fs::remove(root / "probe");
    }
    void TearDown() override { ResetDrivesForTest(); }

    // Opens the program directory path; checks it is expected (relative to root), or that the
    // open fails with error when expected is empty.
    void ExpectOpens(const std::string& program, const std::string& expected, int error, const std::string& what)
    {
        const int fd = OpenProgramDirectory(program);
        const int openError = errno;
        if (expected.empty()) {
            EXPECT_LT(fd, 0) << what;
            EXPECT_EQ(openError, error) << what << ": " << std::strerror(openError);
        } else {
            EXPECT_GE(fd, 0) << what << ": " << std::strerror(openError);
            EXPECT_TRUE(fd >= 0 && SameObject(fd, root / expected)) << what;
        }
        if (fd >= 0)
            close(fd);
    }

    fs::path root;
    bool caseSensitive = true;
};

}  // namespace

TEST_F(NameCaseTest, ANameMissingAsWrittenIsTheOneEntryThatDiffersOnlyInCase)
{
    if (!caseSensitive)
        GTEST_SKIP() << "the temporary folder does not tell case";
    fs::create_directories(root / "deep" / "inner");
    fs::create_directories(root / "EXACT" / "x");
    fs::create_directories(root / "Exact" / "x");
    fs::create_directories(root / "ｄｅｅｐ全角");
    fs::create_directories(root / "café");
    fs::create_directories(root / "caf\xE9");  // a Latin-1 name: a byte of its own, not "é"
    fs::create_directories(root / "back\\slash");
    fs::create_directories(root / "ſtar");
    fs::create_directory_symlink("deep", root / "lnk");
    const std::string latin1 = NativeNameToProgram("CAF\xE9");
    const std::string backslash = NativeNameToProgram("BACK\\SLASH");
    struct Case {
        const char* what;
        std::string program;
        std::string opens;     // relative to the root; "" when the open fails with error
        int error;
        std::string resolves;  // what ResolveNativePath gives; "" for an ambiguous name
    };
    const std::vector<Case> cases = {
        {"exact", "C:\\deep\\inner\\", "deep/inner", 0, "deep/inner"},
        {"other case", "C:\\DEEP\\INNER\\", "deep/inner", 0, "deep/inner"},
        {"mixed case, a drive letter in lower case", "c:\\dEeP\\Inner\\", "deep/inner", 0, "deep/inner"},
        {"exact beside a name of other case", "C:\\EXACT\\x\\", "EXACT/x", 0, "EXACT/x"},
        {"the other exact one", "C:\\Exact\\", "Exact", 0, "Exact"},
        {"two names that differ only in case", "C:\\exact\\x\\", "", kAmbiguousName, ""},
        {"ambiguous after a way up", "C:\\deep\\..\\eXaCt\\", "", kAmbiguousName, ""},
        {"missing in every case", "C:\\DEEP\\NOPE\\", "", ENOENT, "deep/NOPE"},
        {"double-byte letters", "C:\\ＤＥＥＰ全角\\", "ｄｅｅｐ全角", 0, "ｄｅｅｐ全角"},
        {"an accented letter", "C:\\CAFÉ\\", "café", 0, "café"},
        {"a byte that is no character", "C:\\" + latin1 + "\\", "caf\xE9", 0, "caf\xE9"},
        {"an escaped backslash", "C:\\" + backslash + "\\", "back\\slash", 0, "back\\slash"},
        {"a multi-byte letter is no ASCII one", "C:\\STAR\\", "", ENOENT, "STAR"},
        {"a link in other case is still a link", "C:\\LNK\\inner\\", "", ELOOP, "lnk/inner"},
        {"a link as written", "C:\\lnk\\inner\\", "", ELOOP, "lnk/inner"},
    };
    for (const Mode& mode : kModes) {
        RunIn(mode, [&] {
            for (const Case& c : cases) {
                const std::string what = std::string(mode.name) + ": " + c.what;
                ExpectOpens(c.program, c.opens, c.error, what);
                int error = -1;
                const auto resolved = ResolveNativePath(c.program, false, &error);
                if (c.resolves.empty()) {
                    EXPECT_EQ(resolved, std::nullopt) << what;
                    EXPECT_EQ(error, kAmbiguousName) << what;
                } else {
                    EXPECT_EQ(resolved, (root / c.resolves).string()) << what;
                    EXPECT_EQ(error, 0) << what;
                }
            }
        });
    }
}

TEST_F(NameCaseTest, Cp932DoubleByteLettersMatchAndA5cTrailByteStaysInItsCharacter)
{
    if (!caseSensitive)
        GTEST_SKIP() << "the temporary folder does not tell case";
    CodePageScope cp932(CodePage::Cp932);
    // As native CP932 bytes: "ａ表" (表 ends in 0x5C) holding "αβ", half-width "ｱa", and
    // "ａｂ" beside "ＡＢ".
    fs::create_directories(root / "\x82\x81\x95\x5C" / "\x83\xBF\x83\xC0");
    fs::create_directories(root / "\xB1" "a");
    fs::create_directories(root / "\x82\x81\x82\x82");
    fs::create_directories(root / "\x82\x60\x82\x61");
    struct Case {
        const char* what;
        std::string program;
        std::string opens;
        int error;
    };
    const std::vector<Case> cases = {
        {"full-width and Greek capitals", "C:\\\x82\x60\x95\x5C\\\x83\x9F\x83\xA0\\", "\x82\x81\x95\x5C/\x83\xBF\x83\xC0", 0},
        {"half-width katakana beside ASCII", "C:\\\xB1" "A\\", "\xB1" "a", 0},
        {"the exact one of two", "C:\\\x82\x60\x82\x61\\", "\x82\x60\x82\x61", 0},
        {"two in other case (\"Ａｂ\")", "C:\\\x82\x60\x82\x82\\", "", kAmbiguousName},
        {"a full-width letter is no ASCII one", "C:\\A\x95\x5C\\", "", ENOENT},
    };
    for (const Case& c : cases)
        ExpectOpens(c.program, c.opens, c.error, c.what);
}

TEST_F(NameCaseTest, FileOperationsAndTheChangeWatchFindTheirNamesByCase)
{
    if (!caseSensitive)
        GTEST_SKIP() << "the temporary folder does not tell case";
    WriteFile(root / "deep" / "inner" / "file.txt", 10);
    WriteFile(root / "Twin" / "x.txt", 1);
    WriteFile(root / "twin" / "x.txt", 1);

    EXPECT_EQ(GetFileAttributesA("C:\\DEEP\\INNER\\FILE.TXT"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA("C:\\TWIN\\x.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), kAmbiguousName);
    EXPECT_FALSE(DeleteFileA("C:\\TWIN\\x.txt"));
    EXPECT_EQ(GetLastError(), kAmbiguousName);

    // A name held by an entry of other case exists already, once or twice.
    EXPECT_FALSE(CreateDirectoryA("C:\\DEEP"));
    EXPECT_EQ(GetLastError(), EEXIST);
    EXPECT_FALSE(CreateDirectoryA("C:\\TWIN"));
    EXPECT_EQ(GetLastError(), EEXIST);
    EXPECT_TRUE(CreateDirectoryA("C:\\DEEP\\New"));
    EXPECT_TRUE(fs::is_directory(root / "deep" / "New"));

    // The change watch of a path in other case watches the directory it names.
    ChangeHandle watch = FindFirstChangeNotificationA("C:\\DEEP\\INNER\\", true, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_TRUE(watch->IsValid());
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);
    WriteFile(root / "deep" / "inner" / "new.txt", 1);
    bool signalled = false;
    for (int i = 0; i < 500 && !signalled; ++i) {
        signalled = WaitForSingleObject(watch, 0) == WAIT_OBJECT_0;
        if (!signalled)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(signalled);
    FindCloseChangeNotification(watch);

    EXPECT_TRUE(DeleteFileA("C:\\DEEP\\INNER\\FILE.TXT"));
    EXPECT_TRUE(DeleteFileA("C:\\deep\\inner\\NEW.TXT"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\DEEP\\INNER"));
    EXPECT_FALSE(fs::exists(root / "deep" / "inner"));
    EXPECT_TRUE(fs::exists(root / "Twin" / "x.txt"));
    EXPECT_TRUE(fs::exists(root / "twin" / "x.txt"));
}

TEST_F(NameCaseTest, AMountFoundByCaseKeepsTheRulesOfTheWalk)
{
    if (!caseSensitive)
        GTEST_SKIP() << "the temporary folder does not tell case";
    const fs::path outside = Sandbox::MakeDir("name-case-outside");
    fs::create_directories(outside / "sub");
    fs::create_directories(root / "Mounted");
    std::string whyNot;
    bool ran = tarnwell::test::RunInOwnMountNamespace(
        [&] {
            tarnwell::test::ScopedMount mount = tarnwell::test::ScopedMount::Bind(outside, root / "Mounted");
            if (!mount.Mounted()) {
                whyNot = mount.WhyNot();
                return;
            }
            for (const Mode& mode : kModes) {
                RunIn(mode, [&] {
                    // A walk never enters another mount, whichever case names it.
                    ExpectOpens("C:\\MOUNTED\\", "", EXDEV, std::string(mode.name) + ": other case");
                    ExpectOpens("C:\\Mounted\\", "", EXDEV, std::string(mode.name) + ": as written");
                    // A path a user chose passes into it, its names found there too.
                    EXPECT_EQ(ResolveNativePath("C:\\MOUNTED\\SUB\\", true), (root / "Mounted" / "sub").string());
                    // Where a walk may not enter, the rest stays as written.
                    EXPECT_EQ(ResolveNativePath("C:\\MOUNTED\\SUB\\", false), (root / "Mounted" / "SUB").string());
                });
            }
        },
        whyNot);
    if (!ran || !whyNot.empty())
        GTEST_SKIP() << whyNot;
}
