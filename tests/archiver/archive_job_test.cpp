// Whole runs of the archiver core: command line in, archive out, checked by lhasa and 7-Zip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "archiver/core/archive_job.h"
#include "archiver/core/member_header.h"
#include "ops/tree_deleter.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/listing_internal.h"
#include "tests/archiver/archive_test_support.h"
#include "tests/support/bind_mount.h"
#include "tests/support/openat2_filter.h"
#include "tests/support/sandbox.h"

using namespace archiver_test;

namespace {

// Drive C holds the sources and usually the archive as well; drive A is a second destination for
// the shapes that archive to another drive.
class ArchiveJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_c = tarnwell::test::Sandbox::MakeDir("driveC");
        m_a = tarnwell::test::Sandbox::MakeDir("driveA");
        platform::ConfigureDrivesFromList("C=" + m_c.string() + ";A=" + m_a.string());
    }

    lha::JobResult Run(const std::string& line, lha::JobOptions options = {})
    {
        return lha::RunArchiveCommand(line, options);
    }

    fs::path m_c, m_a;
};

using OpenMode = tarnwell::test::Openat2Mode;
// A reference to the shared list, not a copy. Tests that loop over it repeat their checks in each
// way of opening files that the support code can impose.
constexpr const auto& kOpenModes = tarnwell::test::kOpenat2Modes;

void RunIn(const OpenMode& mode, const std::function<void()>& body) { tarnwell::test::RunInOpenat2Mode(mode, body); }

// Cancels once more members have been announced than the given number. CancelAfter(3) counts 3, 2,
// 1, 0 over three members and is not cancelled; the fourth brings it to -1. The count is never
// reset, so each run needs its own object.
class CancelAfter : public lha::ArchiveProgress {
public:
    explicit CancelAfter(int members) : m_left(members) {}
    void OnMember(const std::string&) override { --m_left; }
    bool IsCancelled() override { return m_left < 0; }

private:
    int m_left;
};

}  // namespace

class ArchiveRoundTrip : public ArchiveJob, public ::testing::WithParamInterface<Extractor> {
protected:
    void SetUp() override
    {
        // A missing tool skips the test before the drives are set up. GTEST_SKIP returns from
        // SetUp, and the test body is then not run.
        if (const std::string why = MissingReason(GetParam()); !why.empty())
            GTEST_SKIP() << why;
        ArchiveJob::SetUp();
    }
};

TEST_P(ArchiveRoundTrip, MixedTreeComesBackExactly)
{
    const Extractor& tool = GetParam();
    const fs::path proj = m_c / "WORK" / "PROJ";
    MakeMixedTree(proj);
    for (lha::Method method : {lha::Method::Lh7, lha::Method::Lh5}) {
        SCOPED_TRACE(std::string(lha::ParamsOf(method).id));
        // The second method must start without an archive. Otherwise its run would be an update of
        // the first method's archive and not a fresh one.
        fs::remove(m_c / "WORK" / "PROJ.lzh");
        lha::JobOptions options;
        options.method = method;
        const auto r = Run(R"(a -r2x1a2 "C:\WORK\PROJ" "C:\WORK\PROJ\")", options);
        ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
        EXPECT_EQ(r.archivePath, R"(C:\WORK\PROJ.lzh)");
        const fs::path archive = m_c / "WORK" / "PROJ.lzh";
        ASSERT_TRUE(fs::is_regular_file(archive));

        const auto source = Snapshot(proj);
        const fs::path out = tarnwell::test::Sandbox::MakeDir("out") / tool.name;
        const ToolResult x = tool.extract(archive, out);
        // lhasa's status says little; the others must report success.
        if (std::string(tool.name) != "lhasa") {
            EXPECT_EQ(x.status, 0) << x.output;
        }
        const auto back = Snapshot(out);
        // First nothing extra, then below nothing missing or different. One direction alone would
        // accept an archive with added or lost members.
        for (const auto& [path, node] : back)
            EXPECT_EQ(source.count(path), 1u) << "unexpected " << path;
        for (const auto& [path, node] : source) {
            auto it = back.find(path);
            if (it == back.end()) {
                // Adds a failure without leaving the test, so that one run names all the missing
                // paths; the continue keeps the end iterator from being used.
                ADD_FAILURE() << "missing " << path << "\n" << x.output;
                continue;
            }
            EXPECT_EQ(it->second.type, node.type) << path;
            EXPECT_TRUE(it->second.content == node.content) << path;
            // Times and modes are compared for regular files alone; folders and links are held to
            // their type and content.
            if (node.type == 'f') {
                EXPECT_EQ(it->second.mtime, node.mtime) << path;
                // 7-Zip leaves permissions to the umask; the others apply the stored ones.
                if (std::string(tool.name) != "7z") {
                    EXPECT_EQ(it->second.mode, node.mode) << path;
                }
            }
        }
        EXPECT_TRUE(LeftoverTemporaries(m_c / "WORK").empty());
    }
}

// Makes one test per tool, so a missing tool shows as its own skip and the others still run. The
// last argument supplies the readable part of the test name.
INSTANTIATE_TEST_SUITE_P(Extractors, ArchiveRoundTrip, ::testing::ValuesIn(Extractors()),
                         [](const auto& info) { return std::string(info.param.name == std::string("7z") ? "SevenZip" : info.param.name); });

TEST_F(ArchiveJob, TheRunnersCommandShapesGiveTheWorkedExamplesPaths)
{
    MakeMixedTree(m_c / "WORK" / "PROJ");
    struct Shape {
        const char* line;
        fs::path archive;
        const char* someMember;  // as 7-Zip lists it
        bool withDirName;
    };
    const std::vector<Shape> shapes = {
        {R"(a -r2x1a2 "C:\WORK\PROJ" "C:\WORK\PROJ\")", m_c / "WORK" / "PROJ.lzh", "sub/text2.txt", false},
        {R"(a -r2x1a2 "A:\PROJ" "C:\WORK\PROJ\")", m_a / "PROJ.lzh", "sub/text2.txt", false},
        {R"(a -r2x1a2 "A:\PROJ" "C:\WORK\" "PROJ\*.*")", m_a / "PROJ.lzh", "PROJ/sub/text2.txt", true},
        // Paths in another case than the folders' (as the chooser gives them, or as stored where
        // case did not matter) name the folders there are; members keep the names on the disk.
        {R"(a -r2x1a2 "C:\work\PROJ" "C:\Work\proj\")", m_c / "WORK" / "PROJ.lzh", "sub/text2.txt", false},
        {R"(a -r2x1a2 "A:\PROJ" "C:\work\" "proj\*.*")", m_a / "PROJ.lzh", "PROJ/sub/text2.txt", true},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.line);
        // Several shapes write to the same archive. Left in place, it would be updated, and
        // members of the earlier shape would mix into the list.
        fs::remove(s.archive);
        const auto r = Run(s.line);
        ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
        ASSERT_TRUE(fs::is_regular_file(s.archive));
        const auto names = ListWith7z(s.archive);
        EXPECT_NE(std::find(names.begin(), names.end(), s.someMember), names.end());
        const bool hasDirEntry = std::find(names.begin(), names.end(), "PROJ/") != names.end();
        EXPECT_EQ(hasDirEntry, s.withDirName);
        for (const auto& n : names) {
            // rfind from position 0 is a test for the prefix: with the folder's name stored, no
            // member may stand outside PROJ/.
            if (s.withDirName) {
                EXPECT_EQ(n.rfind("PROJ/", 0), 0u) << n;
            }
        }
    }
    // An archive whose name differs only in case is the one updated, not a second beside it.
    fs::rename(m_a / "PROJ.lzh", m_a / "proj.LZH");
    const auto r = Run(R"(a -r2x1a2 "A:\PROJ" "C:\WORK\PROJ\")");
    ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
    // The phrase says that the archive was updated, which shows that proj.LZH was recognised as
    // the archive asked for.
    EXPECT_NE(r.report.find("を更新しました"), std::string::npos) << r.report;
    EXPECT_FALSE(fs::exists(m_a / "PROJ.lzh"));
    const auto names = ListWith7z(m_a / "proj.LZH");
    EXPECT_NE(std::find(names.begin(), names.end(), "sub/text2.txt"), names.end());
}

TEST_F(ArchiveJob, AddingToAnArchiveReplacesTheSameMemberAndKeepsTheOthers)
{
    const fs::path proj = m_c / "PROJ";
    WriteFileBytes(proj / "keep.txt", TextData(5000, 1));
    WriteFileBytes(proj / "change.txt", "old contents\n");
    // Names whose stored form holds more than a plain path: a '|' in a file's name, and links
    // whose targets reach into the stored directory part.
    WriteFileBytes(proj / "a|b.txt", "old\n");
    fs::create_directories(proj / "sub");
    fs::create_symlink("../keep.txt", proj / "sub" / "up");
    fs::create_symlink("x/y/z", proj / "deep");
    ASSERT_EQ(Run(R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")").status, lha::JobStatus::Ok);
    // The member list of the first run is the reference: replacing members must leave the same
    // names in the same order.
    const auto first = ListWith7z(m_c / "PROJ.lzh");

    WriteFileBytes(proj / "change.txt", "new contents, longer than the old ones\n");
    WriteFileBytes(proj / "a|b.txt", "new\n");
    // The first pass updates an archive made from nothing, the second one that was itself written
    // by an update. A name that is not recognised after being stored, like a|b.txt or one of the
    // links, would show as a second member.
    for (int run = 0; run < 2; ++run) {
        const auto r = Run(R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")");
        ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
    }
    EXPECT_EQ(ListWith7z(m_c / "PROJ.lzh"), first) << "a member was kept beside its replacement";

    // Removing the file from the disk does not remove its member: adding never deletes, so
    // keep.txt must still come out of the archive with its old content.
    fs::remove(proj / "keep.txt");
    WriteFileBytes(proj / "added.txt", "added\n");
    const auto r = Run(R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")");
    ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
    const fs::path out = tarnwell::test::Sandbox::MakeDir("out");
    ExtractWithLhasa(m_c / "PROJ.lzh", out);
    EXPECT_EQ(ReadFileBytes(out / "keep.txt"), TextData(5000, 1));
    EXPECT_EQ(ReadFileBytes(out / "change.txt"), "new contents, longer than the old ones\n");
    EXPECT_EQ(ReadFileBytes(out / "a|b.txt"), "new\n");
    EXPECT_EQ(ReadFileBytes(out / "added.txt"), "added\n");
    EXPECT_EQ(fs::read_symlink(out / "sub" / "up"), "../keep.txt");
    // One more than before: added.txt is new, and keep.txt still counts although its file is gone.
    EXPECT_EQ(ListWith7z(m_c / "PROJ.lzh").size(), first.size() + 1);
}

TEST_F(ArchiveJob, FailuresReturnNonZeroWithAReportAndLeaveNoArchive)
{
    WriteFileBytes(m_c / "PROJ" / "a.txt", "a\n");
    WriteFileBytes(m_c / "PROJ" / "secret.txt", "s\n");
    WriteFileBytes(m_c / "FILE", "not a directory\n");
    fs::create_directories(m_c / "EMPTY" / "only dirs");
    const fs::path outside = tarnwell::test::Sandbox::MakeDir("outside");
    WriteFileBytes(outside / "private.txt", "private\n");
    fs::create_symlink(outside, m_c / "lnk");
    // Two folders whose names differ only in case. The sandbox must therefore lie on a filesystem
    // that tells them apart.
    WriteFileBytes(m_c / "Twin" / "a.txt", "a\n");
    WriteFileBytes(m_c / "twin" / "a.txt", "a\n");
    std::string tooLong = "C:";
    // Twenty names of 250 characters and a backslash each make 2 + 20 * 251 = 5022 characters.
    // Each name is within the usual limit of 255 bytes, so it is the whole path that exceeds the
    // 4096 of Linux.
    for (int i = 0; i < 20; ++i)
        tooLong += "\\" + std::string(250, 'x');
    // inReport is a fragment the report must contain, and noArchive is a path that must not exist
    // afterwards. For a missing destination folder that is the folder itself, since a run may not
    // create it.
    struct Case {
        const char* what;
        std::string line;
        lha::JobStatus status;
        const char* inReport;
        fs::path noArchive;
    };
    const std::vector<Case> cases = {
        {"missing base directory", R"(a -r2x1a2 "C:\OUT" "C:\MISSING\")", lha::JobStatus::SourceError, R"(C:\MISSING\)", m_c / "OUT.lzh"},
        {"missing pattern directory", R"(a -r2x1a2 "C:\OUT" "C:\" "NOPE\*.*")", lha::JobStatus::SourceError, R"(C:\NOPE\)", m_c / "OUT.lzh"},
        {"destination folder missing", R"(a -r2x1a2 "C:\NODIR\OUT" "C:\PROJ\")", lha::JobStatus::ArchiveError, R"(C:\NODIR\)", m_c / "NODIR"},
        {"destination below a file", R"(a -r2x1a2 "C:\FILE\OUT" "C:\PROJ\")", lha::JobStatus::ArchiveError, R"(C:\FILE\)", m_c / "FILE" / "OUT.lzh"},
        {"unknown command", R"(x -r2x1a2 "C:\OUT" "C:\PROJ\")", lha::JobStatus::BadCommandLine, "\"x\"", m_c / "OUT.lzh"},
        {"unknown switch", R"(a -r2q1 "C:\OUT" "C:\PROJ\")", lha::JobStatus::BadCommandLine, "-q", m_c / "OUT.lzh"},
        {"unterminated quote", R"(a -r2x1a2 "C:\OUT "C:\PROJ\)", lha::JobStatus::BadCommandLine, "引用符", m_c / "OUT.lzh"},
        {"base without backslash", R"(a -r2x1a2 "C:\OUT" "C:\PROJ")", lha::JobStatus::BadCommandLine, R"("C:\PROJ")", m_c / "OUT.lzh"},
        {"no drive", R"(a -r2x1a2 "Q:\OUT" "C:\PROJ\")", lha::JobStatus::BadCommandLine, "Q:", m_c / "OUT.lzh"},
        {"pattern leaving the base", R"(a -r2x1a2 "C:\OUT" "C:\PROJ\" "..\*.*")", lha::JobStatus::BadCommandLine, "..", m_c / "OUT.lzh"},
        // Nothing to compress, in either form: no file below the source, or none matching.
        {"no file below the base", R"(a -r2x1a2 "C:\OUT" "C:\EMPTY\")", lha::JobStatus::SourceError, "圧縮するファイルがありません", m_c / "OUT.lzh"},
        {"no file below the pattern's folder", R"(a -r2x1a2 "C:\OUT" "C:\" "EMPTY\*.*")", lha::JobStatus::SourceError, "圧縮するファイルがありません", m_c / "OUT.lzh"},
        {"pattern matching nothing", R"(a -r2x1a2 "C:\OUT" "C:\" "PROJ\*.none")", lha::JobStatus::SourceError, "圧縮するファイルがありません", m_c / "OUT.lzh"},
        // A link is never followed out of the drive, and the report says it is a link.
        {"base reached through a link", R"(a -r2x1a2 "C:\OUT" "C:\lnk\")", lha::JobStatus::SourceError, "シンボリックリンク", m_c / "OUT.lzh"},
        {"pattern folder that is a link", R"(a -r2x1a2 "C:\OUT" "C:\" "lnk\*.*")", lha::JobStatus::SourceError, "シンボリックリンク", m_c / "OUT.lzh"},
        // Two folders that differ only in case: neither is guessed.
        {"base named by two folders", R"(a -r2x1a2 "C:\OUT" "C:\TWIN\")", lha::JobStatus::SourceError, "大文字と小文字だけが違う名前が複数あり", m_c / "OUT.lzh"},
        {"pattern folder named by two folders", R"(a -r2x1a2 "C:\OUT" "C:\" "TWIN\*.*")", lha::JobStatus::SourceError, R"(C:\TWIN\ を開けません: 大文字と小文字)", m_c / "OUT.lzh"},
        {"destination named by two folders", R"(a -r2x1a2 "C:\TWIN\OUT" "C:\PROJ\")", lha::JobStatus::ArchiveError, R"(C:\TWIN\OUT を書庫にできません: 大文字と小文字)", m_c / "Twin" / "OUT.lzh"},
        {"path too long for the system", "a -r2x1a2 \"C:\\OUT\" \"" + tooLong + "\\\"", lha::JobStatus::SourceError, "名前が長すぎます", m_c / "OUT.lzh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = Run(c.line);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.report.find(c.inReport), std::string::npos) << r.report;
        // A long path comes after the reason, which a report buffer cut short still keeps.
        if (r.report.size() > 1000) {
            // Position 0 means that the report begins with the reason. The path of about 5000
            // characters follows it, so cutting off the end loses the path and not the cause.
            EXPECT_EQ(r.report.find(c.inReport), 0u) << r.report.substr(0, 100);
        }
        // The cause, then at most one line on what became of the archive.
        EXPECT_LE(std::count(r.report.begin(), r.report.end(), '\n'), 2) << r.report;
        // This is the wording of success, that an archive was created; a failed run must not claim
        // it anywhere.
        EXPECT_EQ(r.report.find("作成しました"), std::string::npos) << r.report;
        EXPECT_FALSE(fs::exists(c.noArchive));
        EXPECT_TRUE(LeftoverTemporaries(m_c).empty());
    }

    // An unreadable file (a fault hook: root reads everything) fails the run with its name,
    // and an archive that was there stays as it was.
    ASSERT_EQ(Run(R"(a -r2x1a2 "C:\OUT" "C:\PROJ\")").status, lha::JobStatus::Ok);
    const std::string before = ReadFileBytes(m_c / "OUT.lzh");
    // The changed a.txt makes a partial update detectable: if it reached the archive before
    // secret.txt failed, the bytes would differ from those saved above.
    WriteFileBytes(m_c / "PROJ" / "a.txt", "changed\n");
    lha::JobOptions options;
    // The hook gets the path relative to the base and returns an errno value to fail the open
    // with, or 0 to let it go ahead. EACCES comes back in the report as the system's text for a
    // denied access.
    options.openFault = [](std::string_view rel) { return rel == "secret.txt" ? EACCES : 0; };
    const auto r = Run(R"(a -r2x1a2 "C:\OUT" "C:\PROJ\")", options);
    EXPECT_EQ(r.status, lha::JobStatus::SourceError);
    EXPECT_NE(r.report.find(R"(C:\PROJ\secret.txt)"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("アクセスが拒否されました"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find(R"(C:\OUT.lzh は元のままです。)"), std::string::npos) << r.report;
    EXPECT_EQ(ReadFileBytes(m_c / "OUT.lzh"), before);
    EXPECT_TRUE(LeftoverTemporaries(m_c).empty());
}

TEST_F(ArchiveJob, AForeignFileAtTheArchivePathIsNeverOverwritten)
{
    WriteFileBytes(m_c / "PROJ" / "a.txt", "a\n");
    WriteFileBytes(m_c / "OUT.lzh", "this is not an archive at all");
    // The name is the one an update would use, so the run finds the file and has to judge it by
    // its content.
    const auto r = Run(R"(a -r2x1a2 "C:\OUT" "C:\PROJ\")");
    EXPECT_EQ(r.status, lha::JobStatus::ArchiveError);
    EXPECT_EQ(ReadFileBytes(m_c / "OUT.lzh"), "this is not an archive at all");
    EXPECT_EQ(r.report, "既存のファイル C:\\OUT.lzh に追加できません: LHA 書庫ではないか、壊れています\n"
                        "C:\\OUT.lzh は元のままです。\n");
}

TEST_F(ArchiveJob, CancelLeavesNoArchiveAndKeepsAnOldOne)
{
    MakeMixedTree(m_c / "PROJ");
    CancelAfter cancel(3);
    lha::JobOptions options;
    options.progress = &cancel;
    // Cancelled with no archive there before: the members already handled must not be left behind
    // as a short archive.
    auto r = Run(R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")", options);
    EXPECT_EQ(r.status, lha::JobStatus::Cancelled);
    EXPECT_FALSE(fs::exists(m_c / "PROJ.lzh"));

    ASSERT_EQ(Run(R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")").status, lha::JobStatus::Ok);
    const std::string before = ReadFileBytes(m_c / "PROJ.lzh");
    // A fresh counter is needed, as the first has gone below zero and would cancel at once. With 5
    // the run gets past some members before it stops.
    CancelAfter again(5);
    options.progress = &again;
    EXPECT_EQ(Run(R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")", options).status, lha::JobStatus::Cancelled);
    EXPECT_EQ(ReadFileBytes(m_c / "PROJ.lzh"), before);
    EXPECT_TRUE(LeftoverTemporaries(m_c).empty());
}

TEST_F(ArchiveJob, TheArchiveAndTemporariesInsideTheSourceAreLeftOut)
{
    const fs::path proj = m_c / "PROJ";
    WriteFileBytes(proj / "a.txt", TextData(3000, 1));
    // What interrupted runs leave beside an archive: a header's start, or nothing flushed yet.
    const std::string partial = std::string("\x30\x00-lh5-", 7) + std::string(20, '\0');
    // old gives the file a time long past, and remains says whether it must still exist after the
    // runs. Being left out of the archive is a separate matter: a file may stay on the disk and
    // still not be stored.
    struct Temp {
        const char* name;
        std::string content;
        bool old;
        bool remains;
    };
    // The names follow one pattern: a dot, the archive's name, a dot and six letters or digits.
    // Just the first two rows are deleted: they are old, not locked, belong to SELF.lzh, and hold
    // a header's start or nothing. Each further row breaks one of these conditions.
    const std::vector<Temp> temps = {
        {".SELF.lzh.AbC123", partial, true, false},
        {".SELF.lzh.q9Z0x1", "", true, false},
        {".SELF.lzh.LiVe01", partial, true, true},    // locked below: a run still writes it
        {".SELF.lzh.N3wOne", partial, false, true},   // just created, maybe not locked yet
        {".OTHER.lzh.Zz9Zz9", partial, true, true},   // another destination's leftover
        {".SELF.lzh.abcdef", "the user's notes\n", true, true},  // only looks like one
    };
    for (const auto& t : temps) {
        WriteFileBytes(proj / t.name, t.content);
        if (t.old)
            SetMtime(proj / t.name, 1600000000);
    }
    // A flock belongs to the open file, not to the process. The run opens the file anew and so
    // meets this lock as if another process held it.
    const int live = open((proj / ".SELF.lzh.LiVe01").c_str(), O_RDONLY);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    // The second run finds SELF.lzh already inside the folder it archives, which the first could
    // not, and must leave it out too.
    for (int run = 0; run < 2; ++run) {
        const auto r = Run(R"(a -r2x1a2 "C:\PROJ\SELF" "C:\PROJ\")");
        ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
    }
    // Closing the descriptor drops the lock, so it has to stay open until both runs are done.
    close(live);
    auto names = ListWith7z(proj / "SELF.lzh");
    std::sort(names.begin(), names.end());
    // The user's notes are stored in spite of their name. The locked, the new and the other
    // archive's temporary stay on the disk but are not members.
    EXPECT_EQ(names, (std::vector<std::string>{".SELF.lzh.abcdef", "a.txt"}));
    for (const auto& t : temps)
        EXPECT_EQ(fs::exists(proj / t.name), t.remains) << t.name;
}

TEST_F(ArchiveJob, SymlinksAreStoredAsLinksAndNeverFollowed)
{
    WriteFileBytes(m_c / "OUTSIDE" / "private.txt", "private\n");
    WriteFileBytes(m_c / "PROJ" / "a.txt", "a\n");
    fs::create_symlink("../OUTSIDE", m_c / "PROJ" / "dirlink");
    fs::create_symlink("a.txt", m_c / "PROJ" / "filelink");
    fs::create_directories(m_c / "PROJ" / "sub");
    fs::create_symlink("../../../../escape/x", m_c / "PROJ" / "sub" / "far");
    fs::create_symlink("/etc/passwd", m_c / "PROJ" / "abs");
    const auto r = Run(R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")");
    ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
    // The word occurs in the name of the file behind dirlink and in no name inside PROJ, so a
    // member that contains it would mean the link was followed.
    for (const auto& n : ListWith7z(m_c / "PROJ.lzh"))
        EXPECT_EQ(n.find("private"), std::string::npos) << n;

    // lhasa restores the links. 7-Zip and unar know no links in this format and make folders
    // of them; whatever a target holds, nothing may land outside the extraction folder.
    const fs::path top = tarnwell::test::Sandbox::MakeDir("out");
    for (const Extractor& tool : Extractors()) {
        if (!MissingReason(tool).empty())
            continue;
        SCOPED_TRACE(tool.name);
        // Each tool extracts two levels below the top folder. A link such as ../OUTSIDE therefore
        // leaves the tool's own folder and still points inside the sandbox.
        const fs::path out = top / "in" / tool.name;
        const ToolResult x = tool.extract(m_c / "PROJ.lzh", out);
        EXPECT_EQ(ReadFileBytes(out / "a.txt"), "a\n") << x.output;
        if (std::string(tool.name) == "lhasa") {
            const auto tree = Snapshot(out);
            const std::vector<std::pair<std::string, std::string>> links = {
                {"dirlink", "../OUTSIDE"}, {"filelink", "a.txt"}, {"sub/far", "../../../../escape/x"}, {"abs", "/etc/passwd"}};
            for (const auto& [path, target] : links) {
                ASSERT_EQ(tree.count(path), 1u) << path << "\n" << x.output;
                EXPECT_EQ(tree.at(path).type, 'l') << path;
                EXPECT_EQ(tree.at(path).content, target) << path;
            }
        } else {
            EXPECT_EQ(x.status, 0) << x.output;
        }
    }
    std::vector<std::string> outside;
    // Paths are taken relative to the folder \"in\": in/lhasa/a.txt becomes lhasa/a.txt, whereas a
    // file directly under the top folder becomes ../x and is caught by its leading dots.
    for (const auto& e : fs::recursive_directory_iterator(top))
        if (e.path().lexically_relative(top / "in").string().rfind("..", 0) == 0)
            outside.push_back(e.path().string());
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(outside.empty()) << outside.front();
}

TEST_F(ArchiveJob, FilesOfFourGigabytesAreRefusedByName)
{
    // Sizes are 32-bit in the format; a sparse file costs no disk.
    WriteFileBytes(m_c / "PROJ" / "a.txt", "a\n");
    const fs::path big = m_c / "PROJ" / "huge.img";
    {
        int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // 2^32 + 1 bytes: cut to 32 bits this size would read as 1, so a missing check would store
        // a wrong size instead of failing.
        ASSERT_EQ(ftruncate(fd, (off_t{1} << 32) + 1), 0);
        close(fd);
    }
    const auto r = Run(R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")");
    EXPECT_EQ(r.status, lha::JobStatus::SourceError);
    EXPECT_NE(r.report.find(R"(C:\PROJ\huge.img)"), std::string::npos) << r.report;
    EXPECT_FALSE(fs::exists(m_c / "PROJ.lzh"));
}

TEST_F(ArchiveJob, ArchiveNamesGetTheirExtension)
{
    // The runner names the archive after a directory: any dot but an archive's own extension
    // is part of the name, and a user's file of the bare name is never touched.
    struct Case {
        const char* name;
        const char* archive;  // the name the archive gets
    };
    const std::vector<Case> cases = {
        {"PROJ", "PROJ.lzh"},       {"v1.2", "v1.2.lzh"},     {"notes.txt", "notes.txt.lzh"},
        {"work.d", "work.d.lzh"},   {"ends.", "ends..lzh"},   {".lzh", ".lzh.lzh"},
        {"archive.LZH", "archive.LZH"}, {"x.lha", "x.lha"},   {"y.Lzh", "y.Lzh"},
    };
    fs::create_directories(m_c / "dest");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(m_c / "src" / c.name / "a.txt", "a\n");
        // True when an extension is added, as for v1.2, which becomes v1.2.lzh. A file with the
        // bare name is then planted at the destination to see that it is left alone. For x.lha
        // both names are equal, and such a file would be the archive itself.
        const bool bare = std::string(c.name) != c.archive;
        if (bare)
            WriteFileBytes(m_c / "dest" / c.name, "the user's own file\n");
        // For v1.2 this gives the line: a -r2x1a2 \"C:\dest\v1.2\" \"C:\src\v1.2\\".
        const auto r = Run(std::string(R"(a -r2x1a2 "C:\dest\)") + c.name + R"(" "C:\src\)" + c.name + R"(\")");
        EXPECT_EQ(r.status, lha::JobStatus::Ok) << r.report;
        EXPECT_EQ(r.archivePath, std::string(R"(C:\dest\)") + c.archive);
        EXPECT_EQ(ListWith7z(m_c / "dest" / c.archive), std::vector<std::string>{"a.txt"});
        if (bare) {
            EXPECT_EQ(ReadFileBytes(m_c / "dest" / c.name), "the user's own file\n");
        }

        // Beside the directory itself (destination "."): the directory is never the archive.
        const auto beside = Run(std::string(R"(a -r2x1a2 "C:\src\)") + c.name + R"(" "C:\src\)" + c.name + R"(\")");
        EXPECT_EQ(beside.status, lha::JobStatus::Ok) << beside.report;
        // Here even a name with an archive's extension gets another one: x.lha is the source
        // folder, so the archive is x.lha.lzh, while in dest the same name was used as it stands.
        EXPECT_EQ(beside.archivePath, std::string(R"(C:\src\)") + c.name + ".lzh");
        EXPECT_TRUE(fs::is_directory(m_c / "src" / c.name));
    }
}

TEST_F(ArchiveJob, ReportsAreInTheSystemCodePage)
{
    // The same failure in CP932: the text is converted, the path's bytes kept as they are.
    struct Restore {
        // The code page is process-wide. A destructor puts it back even when an assertion leaves
        // the test early, so that later tests do not run in CP932.
        ~Restore() { platform::SetActiveCodePage(platform::CodePage::Utf8); }
    } restore;
    const std::string missing = platform::FromUnicode(U"C:\\不在\\");
    platform::SetActiveCodePage(platform::CodePage::Cp932);
    // The same text converted again after the switch. The last check compares the two byte
    // strings: if they were equal, the switch would have had no effect and the test would show
    // nothing.
    const std::string cp932Missing = platform::FromUnicode(U"C:\\不在\\");
    const auto r = Run("a -r2x1a2 \"C:\\OUT\" \"" + cp932Missing + "\"");
    EXPECT_EQ(r.status, lha::JobStatus::SourceError);
    EXPECT_EQ(platform::ToUnicode(r.report), U"C:\\不在\\ を開けません: ファイルまたはディレクトリがありません\n書庫は作成していません。\n");
    EXPECT_NE(missing, cp932Missing);
}

TEST_F(ArchiveJob, SwitchesChooseRecursionPathsAndHiddenFiles)
{
    WriteFileBytes(m_c / "P" / "top.txt", "t\n");
    WriteFileBytes(m_c / "P" / ".dot", "d\n");
    WriteFileBytes(m_c / "P" / "sub" / "inner.txt", "i\n");
    struct Case {
        const char* switches;
        std::vector<std::string> members;  // as 7-Zip lists them, sorted
    };
    // Read row against row: r2 stores folders and what is below them, r1 the files below without
    // folder entries, r0 the top level alone. a0 leaves out the dot file that a2 takes, and x0
    // reduces sub/inner.txt to inner.txt.
    const std::vector<Case> cases = {
        {"-r2x1a2", {".dot", "sub", "sub/inner.txt", "top.txt"}},
        {"-r1x1a2", {".dot", "sub/inner.txt", "top.txt"}},
        {"-r0x1a2", {".dot", "top.txt"}},
        {"-r2x1a0", {"sub", "sub/inner.txt", "top.txt"}},
        {"-r1x0a0", {"inner.txt", "top.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        fs::remove(m_c / "OUT.lzh");
        const auto r = Run(std::string("a ") + c.switches + R"( "C:\OUT" "C:\P\")");
        ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
        auto names = ListWith7z(m_c / "OUT.lzh");
        // The listing may end a folder's name with a slash; it is removed so that the expected
        // names can be written and sorted plainly.
        for (auto& n : names)
            if (!n.empty() && n.back() == '/')
                n.pop_back();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.members);
    }
    // Names only, and two files of the same name: a failure, never one file lost.
    WriteFileBytes(m_c / "P" / "sub" / "top.txt", "other\n");
    fs::remove(m_c / "OUT.lzh");
    const auto r = Run(R"(a -r1x0a2 "C:\OUT" "C:\P\")");
    // With r1 and x0 both P\top.txt and P\sub\top.txt would be stored as top.txt. One would
    // replace the other on extraction, so the run has to fail and name them.
    EXPECT_EQ(r.status, lha::JobStatus::SourceError);
    EXPECT_NE(r.report.find("top.txt"), std::string::npos) << r.report;
    EXPECT_FALSE(fs::exists(m_c / "OUT.lzh"));
}

TEST_F(ArchiveJob, NoLinkOnTheWayIsFollowedWithOrWithoutOpenat2)
{
    const fs::path outside = tarnwell::test::Sandbox::MakeDir("linked-outside");
    WriteFileBytes(outside / "inner" / "file.txt", "private\n");
    // The same file name exists behind the link. A run that followed the swapped folder would
    // succeed and store the private text; without this file it would merely fail as not found, and
    // the test could not tell the two apart.
    WriteFileBytes(outside / "file.txt", "private\n");
    fs::create_directory_symlink(outside, m_c / "lnk");
    const fs::path proj = m_c / "PROJ";
    WriteFileBytes(proj / "sub" / "file.txt", "mine\n");
    // Between the walk and the read, the folder is swapped for a link to outside.
    auto swapSub = [&](std::string_view rel) {
        // The hook is used for its timing: it is asked when the file is about to be opened, after
        // the walk has already seen sub as a real folder. Returning 0 lets the open go ahead on
        // the changed tree.
        if (rel == "sub/file.txt") {
            fs::rename(proj / "sub", proj / "sub.old");
            fs::create_directory_symlink(outside, proj / "sub");
        }
        return 0;
    };
    struct Case {
        const char* what;
        const char* line;
        std::function<int(std::string_view)> openFault;
    };
    const std::vector<Case> cases = {
        {"base below a linked folder", R"(a -r2x1a2 "C:\OUT" "C:\lnk\inner\")", {}},
        {"folder swapped for a link while read", R"(a -r2x1a2 "C:\OUT" "C:\PROJ\")", swapSub},
    };
    for (const OpenMode& mode : kOpenModes) {
        for (const Case& c : cases) {
            RunIn(mode, [&] {
                SCOPED_TRACE(std::string(mode.name) + ": " + c.what);
                lha::JobOptions options;
                options.openFault = c.openFault;
                const auto r = Run(c.line, options);
                EXPECT_EQ(r.status, lha::JobStatus::SourceError) << r.report;
                EXPECT_NE(r.report.find("シンボリックリンク"), std::string::npos) << r.report;
                EXPECT_FALSE(fs::exists(m_c / "OUT.lzh"));
            });
            // Undoes the swap so that the next mode starts from the real folder again. The first
            // case does not touch sub, hence the test for a link.
            if (fs::is_symlink(proj / "sub")) {
                fs::remove(proj / "sub");
                fs::rename(proj / "sub.old", proj / "sub");
            }
        }
    }
}

TEST_F(ArchiveJob, AnotherMountInsideTheSourceIsNotArchivedAndAMoveDeletesNothingBehindIt)
{
    // A folder and a file from outside the source, of the drive's own filesystem (so of the
    // same device), bind-mounted into it.
    const fs::path outside = tarnwell::test::Sandbox::MakeDir("mounted-outside");
    WriteFileBytes(outside / "precious.txt", "precious\n");
    WriteFileBytes(outside / "sub" / "deeper.txt", "deeper\n");
    const fs::path proj = m_c / "PROJ";
    // The last sources stand for kernels before 5.8, whose statx knows no mounts.
    const unsigned mountIdSources[] = {0u, platform::kMountIdFromFdinfo | platform::kMountIdFromHandle};
    std::string whyNot;
    // The mounts are made in a namespace of their own, so they do not reach the rest of the
    // system. Where that is not permitted the body is not run, and whyNot carries the reason to
    // the skip below.
    const bool ran = tarnwell::test::RunInOwnMountNamespace([&] {
        for (const OpenMode& mode : kOpenModes) {
            for (unsigned sources : mountIdSources) {
                const std::string what = std::string(mode.name) + ", mount id sources " + std::to_string(sources);
                SCOPED_TRACE(what);
                // The source is built anew in each round, because the deletion at the end of the
                // previous one has removed it.
                WriteFileBytes(proj / "a.txt", "a\n");
                WriteFileBytes(proj / "over.txt", "o\n");
                fs::create_directories(proj / "mnt");
                tarnwell::test::ScopedMount dir = tarnwell::test::ScopedMount::Bind(outside, proj / "mnt");
                // A file can be a mount point as well: over.txt now shows the outside file's
                // content and hides its own.
                tarnwell::test::ScopedMount file = tarnwell::test::ScopedMount::Bind(outside / "precious.txt", proj / "over.txt");
                ASSERT_TRUE(dir.Mounted() && file.Mounted()) << dir.WhyNot() << file.WhyNot();
                platform::SetMountIdSourcesForTest(sources);
                RunIn(mode, [&] {
                    SCOPED_TRACE(what);
                    auto r = Run(R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")");
                    ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
                    // The mounted folder is stored as an empty entry, with nothing from below it,
                    // and the mounted file is left out altogether.
                    EXPECT_EQ(MemberPaths(m_c / "PROJ.lzh"), (std::vector<std::string>{"a.txt", "mnt"}));
                    for (const char* note : {"別のファイルシステムのため中は圧縮しません: C:\\PROJ\\mnt\\\n",
                                             "マウントされたファイルのため除外しました: C:\\PROJ\\over.txt\n"})
                        EXPECT_NE(r.report.find(note), std::string::npos) << r.report;
                    // A pattern's folder there is refused, not read through.
                    r = Run(R"(a -r2x1a2 "C:\OUT" "C:\PROJ\" "mnt\*.*")");
                    EXPECT_EQ(r.status, lha::JobStatus::SourceError) << r.report;
                    EXPECT_NE(r.report.find("C:\\PROJ\\mnt\\ を開けません: 別のファイルシステムには入りません"), std::string::npos) << r.report;
                    EXPECT_FALSE(fs::exists(m_c / "OUT.lzh"));
                    // A base the chosen path reaches through a mount is the user's to archive.
                    r = Run(R"(a -r2x1a2 "C:\INMNT" "C:\PROJ\mnt\")");
                    ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
                    EXPECT_EQ(MemberPaths(m_c / "INMNT.lzh"), (std::vector<std::string>{"precious.txt", "sub", "sub/deeper.txt"}));
                    // The move's deletion, of the source and of that base.
                    for (const char* moved : {"C:\\PROJ\\", "C:\\PROJ\\mnt\\"}) {
                        // Answering Ignore lets the deletion go on past what it will not remove,
                        // and false reports that something was left. The checks after the unmount
                        // show both sides: a.txt is gone, and the files behind the mounts are
                        // still there.
                        CTreeDeleter deleter([](const std::string&) { return CTreeDeleter::Answer::Ignore; });
                        EXPECT_FALSE(deleter.Run(moved));
                    }
                });
                platform::SetMountIdSourcesForTest(0);
                // Both mounts must be gone before remove_all below. With the folder still mounted,
                // the test's own cleanup would reach through it and delete the outside files.
                dir.Unmount();
                file.Unmount();
                EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "precious\n");
                EXPECT_EQ(ReadFileBytes(outside / "sub" / "deeper.txt"), "deeper\n");
                EXPECT_FALSE(fs::exists(proj / "a.txt"));
                fs::remove_all(proj);
                fs::remove(m_c / "PROJ.lzh");
                fs::remove(m_c / "INMNT.lzh");
            }
        }
    }, whyNot);
    if (!ran)
        GTEST_SKIP() << whyNot;
}

TEST_F(ArchiveJob, EveryPatternListsTheBaseAfreshWithOrWithoutOpenat2)
{
    WriteFileBytes(m_c / "P" / "a.txt", "a\n");
    WriteFileBytes(m_c / "P" / "b.c", "b\n");
    for (const OpenMode& mode : kOpenModes) {
        RunIn(mode, [&] {
            SCOPED_TRACE(mode.name);
            fs::remove(m_c / "OUT.lzh");
            // Both patterns search the same base folder. If the second went on reading a directory
            // that the first had read to its end, it would find no entries, and b.c would be
            // missing from the archive.
            const auto r = Run(R"(a -r2x1a2 "C:\OUT" "C:\P\" "*.txt" "*.c")");
            ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
            EXPECT_EQ(MemberPaths(m_c / "OUT.lzh"), (std::vector<std::string>{"a.txt", "b.c"}));
        });
    }
}
