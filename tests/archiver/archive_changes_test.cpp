// Runs that meet a source changing under them, and an old archive that may not be replaced.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "archiver/core/archive_job.h"
#include "archiver/core/member_index.h"
#include "platform/drives.h"
#include "tests/archiver/archive_test_support.h"
#include "tests/support/sandbox.h"

using namespace archiver_test;

namespace {

// Gives each test a folder of the sandbox as drive C and no other drive.
class ArchiveChanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_c = tarnwell::test::Sandbox::MakeDir("driveC");
        platform::ConfigureDrivesFromList("C=" + m_c.string());
    }
    fs::path m_c;
};

// Changes a file once, right after the archiver has read the first bytes of it.
class ChangeWhileRead : public lha::ArchiveProgress {
public:
    // The key must be the very text OnMember receives, such as C:\PROJ\grown.txt; a change added
    // under another spelling would never run.
    void Add(const std::string& display, std::function<void()> change) { m_changes[display] = std::move(change); }
    void OnMember(const std::string& display) override { m_current = display; }
    // The change runs inside the archiver's own read loop, on the first byte report for the
    // current member. Erasing it then keeps later reports for the same file from repeating it.
    void OnBytes(uint64_t) override
    {
        auto it = m_changes.find(m_current);
        if (it != m_changes.end()) {
            it->second();
            m_changes.erase(it);
        }
    }

private:
    std::map<std::string, std::function<void()>> m_changes;
    std::string m_current;
};

void Truncate(const fs::path& file, off_t size) { ASSERT_EQ(truncate(file.c_str(), size), 0); }

void Append(const fs::path& file, const std::string& bytes)
{
    // Without O_CREAT a mistyped path fails the assertion instead of making a new file.
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Writes in place, so the file's length stays as it was as long as the bytes end before the old
// end. For edited.txt, 6 bytes at offset 0 leave the size at 1048576, and the size alone cannot
// reveal the change.
void Overwrite(const fs::path& file, off_t at, const std::string& bytes)
{
    const int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

}  // namespace

TEST_F(ArchiveChanges, AFileChangedWhileReadIsNotedAndStoredAsRead)
{
    const fs::path proj = m_c / "PROJ";
    // One MiB each: large enough that the cuts to 100000 and 70000 bytes fall well inside the
    // file.
    const std::string text = TextData(1 << 20, 1), random = RandomData(1 << 20, 2);
    struct Case {
        const char* name;
        std::string before;
        std::function<void(const fs::path&)> change;
        // What the member holds: the bytes as they were read.
        std::function<std::string(const fs::path&)> stored;
        bool noted;
    };
    // For these cases the member must equal the file as the run left it, so it is read when the
    // check is made and not beforehand.
    const auto now = [](const fs::path& f) { return ReadFileBytes(f); };
    const std::vector<Case> cases = {
        {"cut short.txt", text, [](const fs::path& f) { Truncate(f, 100000); }, now, true},
        {"grown.txt", text, [](const fs::path& f) { Append(f, TextData(50000, 3)); }, now, true},
        // Bytes already read are changed: the member keeps the old ones.
        {"edited.txt", text, [](const fs::path& f) { Overwrite(f, 0, "EDITED"); }, [&](const fs::path&) { return text; }, true},
        // Too random to compress: read again from the start to be stored as it is.
        {"stored cut short.bin", random, [](const fs::path& f) { Truncate(f, 70000); }, now, true},
        {"left alone.txt", text, nullptr, now, false},
    };
    ChangeWhileRead progress;
    for (const Case& c : cases) {
        WriteFileBytes(proj / c.name, c.before);
        // A modification time far in the past makes any write during the run visible as a new
        // time, which would not be certain if the file had been created a moment before.
        SetMtime(proj / c.name, 1600000000);
        // The callback refers to the case itself, so the vector must stay alive and unchanged
        // until the run is over. The path is copied because it is a temporary.
        if (c.change)
            progress.Add("C:\\PROJ\\" + std::string(c.name), [&c, f = proj / c.name] { c.change(f); });
    }
    lha::JobOptions options;
    options.progress = &progress;
    const auto r = lha::RunArchiveCommand(R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")", options);
    // The archive is whole and says what it holds; the run is no failure.
    ASSERT_EQ(r.status, lha::JobStatus::Ok) << r.report;
    auto index = lha::MemberIndex::Open((m_c / "PROJ.lzh").string());
    ASSERT_TRUE(index);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string note = "読み込み中にファイルが変更されました (読めた内容を格納しました): C:\\PROJ\\" + std::string(c.name) + "\n";
        // Checks both directions: changed files are noted and the untouched one is not.
        EXPECT_EQ(r.report.find(note) != std::string::npos, c.noted) << r.report;
        // A move keeps what changed: its member is not the file as it is now.
        const int fd = open((proj / c.name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // The cut files show why equal bytes are not enough: the member of \"cut short.txt\" holds
        // exactly what the file now holds, yet it must not match, because the file changed during
        // the run.
        EXPECT_EQ(index->Matches(c.name, fd), c.noted ? lha::MemberIndex::Match::No : lha::MemberIndex::Match::Yes);
        close(fd);
    }
    for (const Extractor& tool : Extractors()) {
        if (!MissingReason(tool).empty())
            continue;
        SCOPED_TRACE(tool.name);
        const fs::path out = tarnwell::test::Sandbox::MakeDir(std::string("out-") + tool.name);
        const ToolResult x = tool.extract(m_c / "PROJ.lzh", out);
        if (std::string(tool.name) != "lhasa") {
            EXPECT_EQ(x.status, 0) << x.output;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of data.
            EXPECT_TRUE(ReadFileBytes(out / c.name) == c.stored(proj / c.name)) << x.output;
        }
    }
}

TEST_F(ArchiveChanges, AReadOnlyArchiveIsNotReplaced)
{
    WriteFileBytes(m_c / "PROJ" / "a.txt", "a\n");
    ASSERT_EQ(lha::RunArchiveCommand(R"(a -r2x1a2 "C:\OUT" "C:\PROJ\")", {}).status, lha::JobStatus::Ok);
    const std::string before = ReadFileBytes(m_c / "OUT.lzh");
    WriteFileBytes(m_c / "PROJ" / "a.txt", "changed\n");
    WriteFileBytes(m_c / "PROJ" / "b.txt", "b\n");
    // None of the three modes has a write bit. Root can write to such files all the same, so the
    // refusal must not depend on a failing open. The trace prints the mode in decimal: 0444
    // appears as 292.
    for (unsigned mode : {0444u, 0400u, 0555u}) {
        SCOPED_TRACE(mode);
        fs::permissions(m_c / "OUT.lzh", fs::perms(mode), fs::perm_options::replace);
        const auto r = lha::RunArchiveCommand(R"(a -r2x1a2 "C:\OUT" "C:\PROJ\")", {});
        EXPECT_EQ(r.status, lha::JobStatus::ArchiveError);
        EXPECT_EQ(r.report, "既存のファイル C:\\OUT.lzh に追加できません: 読み取り専用のファイルです\n"
                            "C:\\OUT.lzh は元のままです。\n");
        // Content, mode and folder are all checked, as a replacement made through a temporary and
        // a rename could keep one and still alter another.
        EXPECT_EQ(ReadFileBytes(m_c / "OUT.lzh"), before);
        EXPECT_EQ(fs::status(m_c / "OUT.lzh").permissions(), fs::perms(mode));
        EXPECT_TRUE(LeftoverTemporaries(m_c).empty());
    }
    // Writable again: updated as usual.
    fs::permissions(m_c / "OUT.lzh", fs::perms(0644), fs::perm_options::replace);
    const auto r = lha::RunArchiveCommand(R"(a -r2x1a2 "C:\OUT" "C:\PROJ\")", {});
    EXPECT_EQ(r.status, lha::JobStatus::Ok) << r.report;
    // Both changes made before the refused runs arrive now, so those runs left nothing that
    // hinders a later update.
    EXPECT_EQ(MemberPaths(m_c / "OUT.lzh"), (std::vector<std::string>{"a.txt", "b.txt"}));
}
