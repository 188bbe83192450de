/*
 * Checks reading and writing INI settings by comparing values read back and, after writes, the
 * exact bytes of the file. One sample text is saved with different line ends, with and without a
 * byte-order mark, and the parameterised tests run on each form. The remaining tests build small
 * files of their own for single rules: creation, cutting to a buffer, refused names and values,
 * and failed or killed writes. Where a writer has to lose its rights or be killed, it runs in a
 * forked child and the parent inspects the folder afterwards. ReadAll and WriteAll go around the
 * profile functions, so a fault there cannot hide itself.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/profile.h"
#include "tests/support/sandbox.h"

using namespace platform;
namespace fs = std::filesystem;
using tarnwell::test::Sandbox;

namespace {

// Binary, so that line ends are compared as they are on disk. A file that cannot be opened gives
// an empty string, not an error.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces whatever the file held. The stream is closed on return, so the text can be read back at
// once.
void WriteAll(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Puts eol in place of each '\n' and copies the rest: "a\nb" with "\r\n" becomes "a\r\nb". The
// text passed in should use bare '\n', since a '\r' already there would be kept as well.
std::string WithEol(std::string text, const std::string& eol)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += eol;
        else
            out.push_back(c);
    }
    return out;
}

// Holds one line for each reading rule, among them two sections whose names differ only in case.
// WritesKeepEveryOtherLine searches for "RootFormat=2" and the "big" line literally, so a change
// to those has to be made there too; std::string::replace throws when the search finds nothing.
const char* const kSample =
    "; a comment\n"
    "top=before any section\n"
    "[Form]\n"
    "RootFormat=2\n"
    "  Spaced Key  =   spaced value  \n"
    "dup=first\n"
    "dup=second\n"
    "empty=\n"
    "noequals\n"
    "quoted=\"  in quotes  \"\n"
    "single='x'\n"
    "half=\"open\n"
    "neg=  -42abc\n"
    "plus=+7\n"
    "word=abc\n"
    "big=99999999999\n"
    "\n"
    "[ WindowPos ]\n"
    "x=50\n"
    "[form]\n"
    "onlyInSecond=1\n"
    "RootFormat=9\n";

// How an editor saved the file: its line ends, and whether a UTF-8 byte-order mark leads.
struct Saved {
    std::string eol;
    bool byteOrderMark;
    std::string name;
};

// Found by GoogleTest through the namespace of Saved, so it has to stay beside it. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const Saved& saved, std::ostream* os)
{
    *os << saved.name;
}

const std::string kByteOrderMark = "\xEF\xBB\xBF";

// Writes the sample anew before each test, in the form the parameter describes, so a test that
// changes the file does not affect the others.
class ProfileTest : public ::testing::TestWithParam<Saved> {
protected:
    void SetUp() override
    {
        file = (Sandbox::MakeDir("profile") / "T.INI").string();
        WriteAll(file, (GetParam().byteOrderMark ? kByteOrderMark : "") + WithEol(kSample, GetParam().eol));
    }
    std::string file;
};

}  // namespace

TEST_P(ProfileTest, ReadingRules)
{
    // "DEF" occurs nowhere in the sample, so it can only come from the default. That separates a
    // key that is missing from one that is there without a value, which reads as an empty string.
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } strings[] = {
        {"Form", "RootFormat", "2"},
        {"FORM", "rootformat", "2"},             // case-insensitive
        {"Form", "Spaced Key", "spaced value"},  // blanks around key and value
        {"Form", "dup", "first"},                // first of duplicate keys
        {"Form", "empty", ""},
        {"Form", "noequals", ""},
        {"Form", "quoted", "  in quotes  "},
        {"Form", "single", "x"},
        {"Form", "half", "\"open"},
        {"WindowPos", "x", "50"},                // blanks inside the brackets
        {"Form", "onlyInSecond", "DEF"},         // only the first section of a name counts
        {"Form", "top", "DEF"},
        {"Form", "; a comment", "DEF"},
        {"Missing", "x", "DEF"},
    };
    for (const auto& c : strings)
        EXPECT_EQ(GetPrivateProfileStringA(c.section, c.key, "DEF", file), c.expected) << c.section << "/" << c.key;
    // Blanks at the end are cut from the default as well.
    EXPECT_EQ(GetPrivateProfileStringA("Missing", "x", "trailing   ", file), "trailing");

    // A number is read up to the first character that does not fit: "-42abc" gives -42. A value
    // with no number at all gives 0, not the default, whereas an empty value gives the default
    // just as a missing key does. A number too large stops at INT_MAX.
    struct IntCase {
        const char* key;
        int defaultValue, expected;
    } ints[] = {
        {"RootFormat", 0, 2}, {"neg", 5, -42}, {"plus", 5, 7}, {"word", 5, 0},
        {"big", 5, INT_MAX},  {"empty", 5, 5}, {"missing", 10000, 10000}, {"Spaced Key", 3, 0},
    };
    for (const auto& c : ints)
        EXPECT_EQ(GetPrivateProfileIntA("Form", c.key, c.defaultValue, file), c.expected) << c.key;
}

TEST_P(ProfileTest, WritesKeepEveryOtherLine)
{
    const std::string eol = GetParam().eol;
    std::string before = ReadAll(file);
    ASSERT_TRUE(WritePrivateProfileStringA("form", "ROOTFORMAT", "1", file));
    std::string expected = before;
    // 12 is the length of "RootFormat=2". The line keeps the file's spelling of the key although
    // the call wrote ROOTFORMAT, and the RootFormat=9 in the second section of that name stays as
    // it is.
    expected.replace(expected.find("RootFormat=2"), 12, "RootFormat=1");
    EXPECT_EQ(ReadAll(file), expected);

    // A new key goes to the end of its section, before the blank line that follows it.
    ASSERT_TRUE(WritePrivateProfileStringA("Form", "added", "v", file));
    // 15 is the length of the "big" line without its line end. The added line has to use the
    // file's own line end, whichever form is being tested.
    expected.replace(expected.find("big=99999999999" + eol), 15 + eol.size(), "big=99999999999" + eol + "added=v" + eol);
    EXPECT_EQ(ReadAll(file), expected);

    // A new section goes to the end.
    ASSERT_TRUE(WritePrivateProfileStringA("Font", "lfFaceName", "\xEF\xBC\xAD\xEF\xBC\xB3 x", file));
    // The sample ends with a line break, so the header follows directly, with no blank line
    // between.
    expected += "[Font]" + eol + "lfFaceName=\xEF\xBC\xAD\xEF\xBC\xB3 x" + eol;
    EXPECT_EQ(ReadAll(file), expected);
    EXPECT_EQ(GetPrivateProfileStringA("Font", "lfFaceName", "", file), "\xEF\xBC\xAD\xEF\xBC\xB3 x");

    // The first of duplicate keys is the one replaced.
    ASSERT_TRUE(WritePrivateProfileStringA("Form", "dup", "third", file));
    EXPECT_EQ(GetPrivateProfileStringA("Form", "dup", "", file), "third");
    // The second one must still be in the file: a write replaces one line and does not tidy up the
    // others.
    EXPECT_NE(ReadAll(file).find("dup=second"), std::string::npos);
    // Works in both directions: a mark that was there must survive all the writes, and a file
    // without one must not gain it.
    EXPECT_EQ(ReadAll(file).compare(0, 3, kByteOrderMark) == 0, GetParam().byteOrderMark);
}

// The names become part of the test names, for which GoogleTest accepts letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Editors, ProfileTest,
                         ::testing::Values(Saved{"\n", false, "LF"}, Saved{"\r\n", false, "CRLF"},
                                           Saved{"\r", false, "CR"}, Saved{"\r\n", true, "MarkCRLF"},
                                           Saved{"\n", true, "MarkLF"}),
                         [](const auto& info) { return info.param.name; });

// Here the section header follows the mark directly, so a reader that took the mark for part of
// the line would miss [Form]. The sample cannot show this, as its first line is a comment.
TEST(Profile, AByteOrderMarkHidesNoSectionAndStays)
{
    std::string file = (Sandbox::MakeDir("profile") / "T.INI").string();
    WriteAll(file, kByteOrderMark + "[Form]\r\nRootFormat=2\r\n[Font]\r\nlfHeight=-12\r\n");
    EXPECT_EQ(GetPrivateProfileIntA("Form", "RootFormat", 0, file), 2);
    ASSERT_TRUE(WritePrivateProfileStringA("Form", "RootFormat", "1", file));
    ASSERT_TRUE(WritePrivateProfileStringA("Form", "DispMode", "3", file));
    // The new key lands at the end of [Form], ahead of [Font], with the line ends of the file.
    EXPECT_EQ(ReadAll(file), kByteOrderMark + "[Form]\r\nRootFormat=1\r\nDispMode=3\r\n[Font]\r\nlfHeight=-12\r\n");
}

TEST(Profile, MissingFileReadsDefaultsAndFirstWriteCreatesIt)
{
    std::string file = (Sandbox::MakeDir("profile-new") / "NEW.INI").string();
    EXPECT_EQ(GetPrivateProfileIntA("WindowPos", "x", 100, file), 100);
    EXPECT_EQ(GetPrivateProfileStringA("Font", "lfFaceName", "abcde", file), "abcde");
    ASSERT_TRUE(WritePrivateProfileStringA("WindowPos", "x", "-8", file));
    ASSERT_TRUE(WritePrivateProfileStringA("WindowPos", "y", "-8", file));
    // A file made from nothing gets plain '\n' line ends, and the second key joins the section
    // that the first write created.
    EXPECT_EQ(ReadAll(file), "[WindowPos]\nx=-8\ny=-8\n");
    EXPECT_EQ(GetPrivateProfileIntA("WindowPos", "y", 100, file), -8);
    // The file is created when missing, but its folder is not: the write fails.
    EXPECT_FALSE(WritePrivateProfileStringA("A", "x", "1", (Sandbox::Root() / "no-such-dir" / "X.INI").string()));
}

TEST(Profile, FileWithoutFinalLineBreak)
{
    std::string file = (Sandbox::MakeDir("profile-nofinal") / "T.INI").string();
    WriteAll(file, "[A]\nx=1");
    ASSERT_TRUE(WritePrivateProfileStringA("A", "y", "2", file));
    ASSERT_TRUE(WritePrivateProfileStringA("B", "z", "3", file));
    // The missing break has to be supplied before y is added, or the line would read "x=1y=2".
    EXPECT_EQ(ReadAll(file), "[A]\nx=1\ny=2\n[B]\nz=3\n");
}

TEST(Profile, LongValuesAreCutToTheBuffer)
{
    std::string file = (Sandbox::MakeDir("profile-long") / "T.INI").string();
    std::string value(100000, 'v');
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", value, file));
    ASSERT_TRUE(WritePrivateProfileStringA("S", "after", "ok", file));
    // The size counts a closing zero, as the call with 32 and its 31 characters shows; the default
    // therefore allows 4095. Only reading cuts: the file holds the full value, which the larger
    // size brings back.
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", file), std::string(4095, 'v'));
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", file, 200000), value);
    EXPECT_EQ(GetPrivateProfileStringA("S", "after", "", file), "ok");
    // The default is cut by the same rule as a value from the file.
    EXPECT_EQ(GetPrivateProfileStringA("S", "missing", std::string(5000, 'd'), file, 32), std::string(31, 'd'));
    // A double-byte character is not cut in half.
    ASSERT_TRUE(WritePrivateProfileStringA("S", "jp", "ab\xE3\x81\x82", file));
    // Size 4 leaves 3 bytes. After "ab" there is room for one, but the character takes three in
    // UTF-8, so it is dropped whole.
    EXPECT_EQ(GetPrivateProfileStringA("S", "jp", "", file, 4), "ab");
}

TEST(Profile, LineBreaksCannotInjectLines)
{
    std::string file = (Sandbox::MakeDir("profile-inject") / "T.INI").string();
    WriteAll(file, "[A]\nx=1\n");
    EXPECT_FALSE(WritePrivateProfileStringA("A", "x", "2\n[Evil]\nk=v", file));
    // Written out, this would be the line "x=y=2", which reads back as key x with another value. A
    // ']' in a section name would likewise end the header too early.
    EXPECT_FALSE(WritePrivateProfileStringA("A", "x=y", "2", file));
    EXPECT_FALSE(WritePrivateProfileStringA("A]x", "k", "2", file));
    EXPECT_FALSE(WritePrivateProfileStringA("A", "k\r", "2", file));
    // Refused calls must leave the file byte for byte as it was.
    EXPECT_EQ(ReadAll(file), "[A]\nx=1\n");
}

TEST(Profile, UnwritableFolderFailsAndKeepsTheOldFile)
{
    fs::path dir = Sandbox::MakeDir("profile-ro");
    std::string file = (dir / "T.INI").string();
    WriteAll(file, "[A]\r\nx=1\r\n");
    // The folder now takes no new files, while the mode of the INI file itself is unchanged.
    chmod(dir.c_str(), 0555);
    // Root may write anywhere; try as an unprivileged user then.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // code 3 means the rights could not be dropped, 1 that the write succeeded, 0 that it
        // failed as wanted.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        _exit(WritePrivateProfileStringA("A", "x", "2", file) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Restored before the first check that could end the test, so that the folder can be cleared
    // later.
    chmod(dir.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed";
    EXPECT_EQ(ReadAll(file), "[A]\r\nx=1\r\n");
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind
}

TEST(Profile, TemporariesOfAWriteKilledHalfWayGoAtALaterWrite)
{
    fs::path dir = Sandbox::MakeDir("profile-killed");
    const std::string file = (dir / "tarnwell.INI").string();
    ASSERT_TRUE(WritePrivateProfileStringA("A", "x", "1", file));
    // Matches by prefix only, so it would also find most of the look-alikes made further down. It
    // is therefore called for the last time before they exist.
    auto temporaries = [&] {
        std::vector<fs::path> found;
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("tarnwell.INI.tmp", 0) == 0)
                found.push_back(e.path());
        return found;
    };
    // A writer killed while its temporary is there, as by kill -9.
    const std::string big(8 << 20, 'v');
    // The kill may come just after the temporary has gone again, hence up to 20 tries. Each waits
    // for one to appear, at least 5 seconds (50000 times 100 microseconds) before giving up.
    for (int attempt = 0; attempt < 20 && temporaries().empty(); ++attempt) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;)
                WritePrivateProfileStringA("A", "big", big, file);
        }
        for (int wait = 0; wait < 50000 && temporaries().empty(); ++wait)
            usleep(100);
        kill(pid, SIGKILL);
        // Once the child has been reaped, its locks are gone too, so what it left behind counts as
        // abandoned.
        waitpid(pid, nullptr, 0);
    }
    const std::vector<fs::path> left = temporaries();
    ASSERT_FALSE(left.empty()) << "no write was caught half-way";

    // Beside it, files a write must leave alone: one still locked by its writer, one of
    // another file, names that are not a temporary's, a directory and a link of that form.
    struct Other {
        const char* name;
        enum { File, Locked, Directory, Link } kind;
    };
    // LOCKED, DIR123 and LINK12 have the right form, six letters or digits after ".tmp", so only
    // the lock or the type can spare them. AB12 is too short, ab-de9 has a dash, and the one of
    // other.INI is well formed but belongs to another file.
    const Other others[] = {
        {"tarnwell.INI.tmpLOCKED", Other::Locked}, {"other.INI.tmpAb3dE9", Other::File},
        {"tarnwell.INI.tmpAB12", Other::File},     {"tarnwell.INI.tmpab-de9", Other::File},
        {"tarnwell.INI.tmpDIR123", Other::Directory}, {"tarnwell.INI.tmpLINK12", Other::Link},
    };
    const fs::path linkTarget = Sandbox::MakeDir("profile-killed-elsewhere") / "target";
    WriteAll(linkTarget, "elsewhere");
    int lockFd = -1;
    for (const Other& o : others) {
        const fs::path p = dir / o.name;
        if (o.kind == Other::Directory)
            fs::create_directory(p);
        else if (o.kind == Other::Link)
            fs::create_symlink(linkTarget, p);
        else
            WriteAll(p, "x");
        if (o.kind == Other::Locked) {
            // An flock lock belongs to the open file, not to the process, so it holds against a
            // descriptor opened by a write in this same process. It lasts until lockFd is closed,
            // after the final checks.
            lockFd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(flock(lockFd, LOCK_EX | LOCK_NB), 0);
        }
    }
    // Everything a minute old; the killed writer's temporary is fresh at first.
    auto age = [](const fs::path& p) {
        const struct timespec times[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
        // Without following links, so that the link itself becomes old; its target is aged by a
        // call of its own.
        utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    for (const Other& o : others)
        age(dir / o.name);
    age(linkTarget);

    // Fresh, it may be a writer's that has not locked it yet: it stays.
    ASSERT_TRUE(WritePrivateProfileStringA("A", "x", "2", file));
    for (const fs::path& p : left)
        EXPECT_TRUE(fs::exists(p)) << p;
    // Nothing but the age changes between the two writes, so it is the age that decides whether
    // these files go.
    for (const fs::path& p : left)
        age(p);
    ASSERT_TRUE(WritePrivateProfileStringA("A", "x", "3", file));
    for (const fs::path& p : left)
        EXPECT_FALSE(fs::exists(p)) << p;
    // symlink_status looks at the link itself, not at the file it leads to.
    for (const Other& o : others)
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / o.name))) << o.name;
    EXPECT_EQ(ReadAll(linkTarget), "elsewhere");
    EXPECT_EQ(GetPrivateProfileIntA("A", "x", 0, file), 3);
    close(lockFd);
}

TEST(Profile, WrittenFileReadsBackInConfigParser)
{
    // Another parser serves as the judge here; where Python is missing there is nothing to compare
    // with.
    if (system("python3 -c 'import configparser' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    fs::path dir = Sandbox::MakeDir("profile-py");
    std::string file = (dir / "T.INI").string();
    // WindowPos/x is written twice on purpose. The second write has to replace the line, because
    // ConfigParser by default raises an error on a repeated key and the script would then fail.
    struct Entry {
        const char* section;
        const char* key;
        const char* value;
    } entries[] = {
        {"Form", "RootFormat", "1"},          {"WindowPos", "x", "-8"},   {"WindowPos", "cx", "400"},
        {"Font", "lfFaceName", "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4"}, {"Font", "lfHeight", "-16"},
        {"CompItem0", "Description", "a b c"}, {"WindowPos", "x", "12"},
    };
    for (const auto& e : entries)
        ASSERT_TRUE(WritePrivateProfileStringA(e.section, e.key, e.value, file));
    std::string script = dir / "dump.py";
    // Interpolation is off so that '%' would have no special meaning, and optionxform is replaced
    // because it turns keys into lower case by default.
    WriteAll(script,
             "import configparser, sys\n"
             "c = configparser.ConfigParser(interpolation=None)\n"
             "c.optionxform = str\n"
             "c.read(sys.argv[1], encoding='utf-8')\n"
             "for s in c.sections():\n"
             "    for k, v in c.items(s):\n"
             "        print(f'{s}|{k}|{v}')\n");
    std::string out = (dir / "out.txt").string();
    ASSERT_EQ(system(("python3 " + script + " " + file + " > " + out).c_str()), 0);
    std::string expected;
    // Sections and keys come in the order of their first write, so x stands before cx although its
    // value 12 was written last.
    for (const auto& line : {"Form|RootFormat|1", "WindowPos|x|12", "WindowPos|cx|400",
                             "Font|lfFaceName|\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4", "Font|lfHeight|-16",
                             "CompItem0|Description|a b c"})
        expected += std::string(line) + "\n";
    EXPECT_EQ(ReadAll(out), expected);
}

TEST(Profile, SettingsFileLivesInTheConfigFolder)
{
    EXPECT_EQ(SettingsFolder(), Sandbox::ConfigDir().string());
    EXPECT_EQ(ApplicationName(), "test_platform");
    // The name is the application name with ".INI" added, so each program has a settings file of
    // its own.
    EXPECT_EQ(SettingsFilePath(), Sandbox::ConfigDir().string() + "/test_platform.INI");
}
