// Names on their way into the archive: double-byte names of a CP932 locale whose trail byte is
// 0x5C, and names no member can hold, which are left out while the rest is stored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "archiver/core/archive_job.h"
#include "archiver/core/member_index.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/native_names.h"
#include "tests/archiver/archive_test_support.h"
#include "tests/support/code_page.h"
#include "tests/support/sandbox.h"

using namespace archiver_test;

namespace {

constexpr const char* kChildFlag = "TARNWELL_TEST_CP932_CHILD";

class ArchiveNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_c = tarnwell::test::Sandbox::MakeDir("driveC");
        platform::ConfigureDrivesFromList("C=" + m_c.string());
    }

    lha::JobResult Run(const std::string& line) { return lha::RunArchiveCommand(line, {}); }

    // Whether the member check finds the native file under its program-form path.
    lha::MemberIndex::Match Check(lha::MemberIndex& index, const std::string& nativeRel, const fs::path& base)
    {
        std::string programRel;
        std::size_t start = 0;
        while (start < nativeRel.size()) {
            const std::size_t end = std::min(nativeRel.find('/', start), nativeRel.size());
            programRel += (programRel.empty() ? "" : "\\") + platform::NativeNameToProgram(nativeRel.substr(start, end - start));
            start = end + 1;
        }
        const int fd = open((base / nativeRel).c_str(), O_RDONLY);
        EXPECT_GE(fd, 0) << nativeRel;
        const auto m = index.Matches(programRel, fd);
        close(fd);
        return m;
    }

    fs::path m_c;
};

// A note of the report, in the system code page.
std::string Note(const char* what, const std::string& display) { return platform::FromUtf8(what) + display + "\n"; }
constexpr const char* kFileLeftOut = "この名前は LHA 書庫に格納できないため除外しました (長すぎるか、使えない文字を含みます): ";
constexpr const char* kDirLeftOut = "この名前は LHA 書庫に格納できないため、中身ごと除外しました (使えない文字を含みます): ";

}  // namespace

TEST_F(ArchiveNames, ANameThatCannotBeStoredIsLeftOutAndTheRestStored)
{
    const fs::path proj = m_c / "PROJ";
    WriteFileBytes(proj / "ok.txt", "ok\n");
    WriteFileBytes(proj / "sub" / "fine.txt", "fine\n");
    struct Case {
        const char* what;
        std::string rel;  // native, below PROJ
        bool directory;   // left out with what it holds
    };
    const std::vector<Case> cases = {
        {"Latin-1 byte, no UTF-8", "caf\xE9.txt", false},
        {"a lone continuation byte", "sub/x\x80y.txt", false},
        {"the format's separator byte", "ff\xFF.txt", false},
        {"a backslash of its own", "back\\slash.txt", false},
        {"a header longer than the format allows", "sub/" + std::string(250, 'l') + "/" + std::string(250, 'm'), false},
        {"a directory of such a name", "d\xE9p", true},
    };
    for (const Case& c : cases)
        WriteFileBytes(proj / (c.directory ? c.rel + "/inner.txt" : c.rel), "kept\n");
    // The long one: a path deep enough that no level-2 header holds it.
    fs::path deep = proj / "sub" / std::string(250, 'l');
    for (int i = 0; i < 270; ++i)
        deep /= std::string(250, 'q');
    std::error_code ec;
    fs::create_directories(deep, ec);
    const bool deepMade = !ec;
    if (deepMade)
        WriteFileBytes(deep / "far.txt", "far\n");

    const auto r = Run(R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")");
    ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string display = "C:\\PROJ";
        for (std::size_t start = 0; start < c.rel.size();) {
            const std::size_t end = std::min(c.rel.find('/', start), c.rel.size());
            display += "\\" + platform::NativeNameToProgram(c.rel.substr(start, end - start));
            start = end + 1;
        }
        if (c.rel.rfind("sub/l", 0) == 0)
            continue;  // stored: only its far descendant is too long
        EXPECT_NE(r.report.find(c.directory ? Note(kDirLeftOut, display + "\\") : Note(kFileLeftOut, display)), std::string::npos) << r.report;
    }
    if (deepMade) {
        EXPECT_NE(r.report.find(kFileLeftOut), std::string::npos);
        EXPECT_TRUE(fs::exists(deep / "far.txt"));
    }
    const auto members = MemberPaths(m_c / "PROJ.lzh");
    for (const auto& m : members) {
        EXPECT_TRUE(platform::ToUnicode(m).find(U'\uFFFD') == std::u32string::npos) << m;
        EXPECT_EQ(m.find('\\'), std::string::npos) << m;
        EXPECT_EQ(m.find("far.txt"), std::string::npos) << m;
    }
    EXPECT_NE(std::find(members.begin(), members.end(), "ok.txt"), members.end());
    EXPECT_NE(std::find(members.begin(), members.end(), "sub/fine.txt"), members.end());

    // A move keeps them: the archive holds none of them.
    auto index = lha::MemberIndex::Open((m_c / "PROJ.lzh").string());
    ASSERT_TRUE(index);
    EXPECT_EQ(Check(*index, "ok.txt", proj), lha::MemberIndex::Match::Yes);
    for (const Case& c : cases) {
        if (c.rel.rfind("sub/l", 0) != 0) {
            EXPECT_EQ(Check(*index, c.directory ? c.rel + "/inner.txt" : c.rel, proj), lha::MemberIndex::Match::No) << c.what;
        }
    }

    // Nothing else to compress: the run fails and still says why each was left out.
    const auto only = Run(R"(a -r2x1a2 "C:\OUT" "C:\PROJ\" "d)" "\xE9" R"(p\*.*")");
    EXPECT_EQ(only.status, lha::JobStatus::SourceError);
    EXPECT_NE(only.report.find("圧縮するファイルがありません"), std::string::npos) << only.report;
    EXPECT_NE(only.report.find(Note(kDirLeftOut, "C:\\PROJ\\d\xE9p\\")), std::string::npos) << only.report;
    EXPECT_FALSE(fs::exists(m_c / "OUT.lzh"));
}

// Run in a child process in a CP932 locale (see below); skipped on its own.
TEST_F(ArchiveNames, Cp932LocaleChild)
{
    if (!std::getenv(kChildFlag))
        GTEST_SKIP() << "runs only as the child of Cp932TrailBytesAreNoSeparators";
    ASSERT_EQ(platform::ActiveCodePage(), platform::CodePage::Cp932) << "the locale did not select CP932";
    const fs::path work = m_c / "WORK";
    const fs::path proj = work / "PROJ";
    // 表 95 5C, ソ 83 5C, 能 94 5C, 予 97 5C: each ends in the backslash's byte.
    const std::string hyo = platform::FromUnicode(U"表"), so = platform::FromUnicode(U"ソ"), no = platform::FromUnicode(U"能"),
                      yo = platform::FromUnicode(U"予");
    ASSERT_EQ(hyo, "\x95\x5C");
    const std::string dir = so + platform::FromUnicode(U"ース");
    const std::vector<std::string> files = {hyo + ".txt", dir + "/" + no + platform::FromUnicode(U"力.txt"), dir + "/" + yo + "/" + hyo};
    for (std::size_t i = 0; i < files.size(); ++i)
        WriteFileBytes(proj / files[i], TextData(3000 + i, static_cast<uint32_t>(i)));
    // A link of such a name to such a target, split by the header inside the target.
    const std::string link = hyo + ".lnk", target = dir + "/" + no + platform::FromUnicode(U"力.txt");
    fs::create_symlink(target, proj / link);
    // Not CP932 at all: a lone lead byte, and a byte no character starts with.
    WriteFileBytes(proj / "lone\x81", "kept\n");
    WriteFileBytes(proj / "x\xFD.txt", "kept\n");

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto r = Run(R"(a -r2x1a2 "C:\WORK\PROJ" "C:\WORK\" "PROJ\*.*")");
        ASSERT_EQ(r.status, lha::JobStatus::Ok) << tarnwell::test::DecodedAsUtf8(r.report);
        // Again over the first archive: each member replaced, none kept twice.
        std::vector<std::string> expected = {"PROJ", "PROJ/" + dir, "PROJ/" + dir + "/" + yo};
        for (const auto& f : files)
            expected.push_back("PROJ/" + f);
        expected.push_back("PROJ/" + link);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(MemberPaths(work / "PROJ.lzh"), expected);
        for (const char* bad : {"lone\x81", "x\xFD.txt"})
            EXPECT_NE(r.report.find(Note(kFileLeftOut, "C:\\WORK\\PROJ\\" + platform::NativeNameToProgram(bad))), std::string::npos);
    }
    // lhasa keeps the names' bytes; 7-Zip and unar split them at 0x5C on Linux, so they only
    // test the data.
    const fs::path out = tarnwell::test::Sandbox::MakeDir("out");
    if (MissingReason(Extractors()[0]).empty()) {
        const ToolResult x = ExtractWithLhasa(work / "PROJ.lzh", out);
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_TRUE(ReadFileBytes(out / "PROJ" / files[i]) == TextData(3000 + i, static_cast<uint32_t>(i))) << files[i] << "\n" << x.output;
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(out / "PROJ" / link, error).string(), target) << x.output;
    }
    if (RunTool("command -v 7z").status == 0) {
        const ToolResult t = RunTool("7z t " + Quote((work / "PROJ.lzh").string()));
        EXPECT_NE(t.output.find("Everything is Ok"), std::string::npos) << t.output;
    }
    if (RunTool("command -v lsar").status == 0) {
        const ToolResult t = RunTool("lsar -t " + Quote((work / "PROJ.lzh").string()));
        EXPECT_NE(t.output.find("0 failed"), std::string::npos) << t.output;
    }
    // The member check takes the program's paths, backslash-separated, trail bytes and all.
    auto index = lha::MemberIndex::Open((work / "PROJ.lzh").string());
    ASSERT_TRUE(index);
    for (const auto& f : files)
        EXPECT_EQ(Check(*index, "PROJ/" + f, work), lha::MemberIndex::Match::Yes) << f;
    EXPECT_EQ(Check(*index, "PROJ/lone\x81", work), lha::MemberIndex::Match::No);
    const std::string programLink = "PROJ\\" + platform::NativeNameToProgram(link);
    EXPECT_TRUE(index->LinkMatches(programLink, target));
    EXPECT_FALSE(index->LinkMatches(programLink, dir + "\\" + no + platform::FromUnicode(U"力.txt")));
}

// The leak checker's options for the child: glibc keeps the folder list of LOCPATH for the life
// of the process, which a sanitizer build would report as lost; everything else stays checked.
std::string ChildLeakOptions(const fs::path& dir)
{
    const char* env = std::getenv("LSAN_OPTIONS");
    std::string options = env ? env : "", suppressions;
    const std::size_t at = options.find("suppressions=");
    if (at != std::string::npos) {
        const std::size_t end = std::min(options.find(':', at), options.size());
        suppressions = ReadFileBytes(options.substr(at + 13, end - at - 13));
        options.erase(at, end - at + (end < options.size() ? 1 : 0));
    }
    WriteFileBytes(dir / "lsan.supp", suppressions + "\nleak:__argz_add_sep\n");
    return options + (options.empty() || options.back() == ':' ? "" : ":") + "suppressions=" + (dir / "lsan.supp").string();
}

TEST_F(ArchiveNames, Cp932TrailBytesAreNoSeparators)
{
    if (std::getenv(kChildFlag))
        GTEST_SKIP();
    // A Shift_JIS locale of our own, as a Japanese system has it.
    const fs::path locales = tarnwell::test::Sandbox::MakeDir("locales");
    const ToolResult made = RunTool("localedef -c -i ja_JP -f SHIFT_JIS " + Quote((locales / "ja_JP.SJIS").string()));
    const ToolResult charmap = RunTool("LOCPATH=" + Quote(locales.string()) + " LC_ALL=ja_JP.SJIS locale charmap");
    if (!fs::is_directory(locales / "ja_JP.SJIS") || charmap.output.find("SHIFT_JIS") == std::string::npos)
        GTEST_SKIP() << "no Shift_JIS locale can be made here: " << made.output << charmap.output;
    const ToolResult child = RunTool(std::string(kChildFlag) + "=1 LSAN_OPTIONS=" + Quote(ChildLeakOptions(locales)) + " LOCPATH=" + Quote(locales.string()) +
                                     " LC_ALL=ja_JP.SJIS LANG=ja_JP.SJIS " + Quote(fs::read_symlink("/proc/self/exe").string()) +
                                     " --gtest_filter=ArchiveNames.Cp932LocaleChild");
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("SKIPPED"), std::string::npos) << child.output;
}
