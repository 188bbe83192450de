// The library's member check as a move calls it: through dlopen, against archives the library
// wrote, with the file's path in the program's form and an open descriptor.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/drives.h"
#include "tests/archiver/archive_test_support.h"
#include "tests/support/sandbox.h"

using namespace archiver_test;

namespace {

using UnlhaFn = int (*)(void*, const char*, char*, uint32_t);
using OpenMembersFn = void* (*)(const char*);
using MemberMatchesFn = int (*)(void*, const char*, int);
using LinkMatchesFn = int (*)(void*, const char*, const char*);
using CloseMembersFn = void (*)(void*);

class MemberCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_lib = LoadBuiltArchiverLibrary();
        ASSERT_NE(m_lib, nullptr) << dlerror();
        m_unlha = reinterpret_cast<UnlhaFn>(dlsym(m_lib, "Unlha"));
        m_open = reinterpret_cast<OpenMembersFn>(dlsym(m_lib, "UnlhaOpenMembers"));
        m_matches = reinterpret_cast<MemberMatchesFn>(dlsym(m_lib, "UnlhaMemberMatches"));
        m_close = reinterpret_cast<CloseMembersFn>(dlsym(m_lib, "UnlhaCloseMembers"));
        m_linkMatches = reinterpret_cast<LinkMatchesFn>(dlsym(m_lib, "UnlhaMemberLinkMatches"));
        ASSERT_TRUE(m_unlha && m_open && m_matches && m_close && m_linkMatches);
        m_c = tarnwell::test::Sandbox::MakeDir("driveC");
        platform::ConfigureDrivesFromList("C=" + m_c.string());
    }
    void TearDown() override
    {
        if (m_lib)
            dlclose(m_lib);
    }

    void Archive(const std::string& line)
    {
        char out[4000];
        ASSERT_EQ(m_unlha(nullptr, line.c_str(), out, sizeof out), 0) << out;
    }

    // The check for one file, opened as the move opens it.
    int Check(void* members, const std::string& memberPath, const fs::path& file, int flags = O_RDONLY)
    {
        const int fd = open(file.c_str(), flags | O_CLOEXEC);
        EXPECT_GE(fd, 0) << file;
        const int r = m_matches(members, memberPath.c_str(), fd);
        close(fd);
        return r;
    }

    void* m_lib = nullptr;
    UnlhaFn m_unlha = nullptr;
    OpenMembersFn m_open = nullptr;
    MemberMatchesFn m_matches = nullptr;
    LinkMatchesFn m_linkMatches = nullptr;
    CloseMembersFn m_close = nullptr;
    fs::path m_c;
};

void MakeProject(const fs::path& proj)
{
    WriteFileBytes(proj / "a.txt", TextData(20000, 1));
    WriteFileBytes(proj / "empty.txt", "");
    // Larger than one read, and stored as it is (random bytes do not compress).
    WriteFileBytes(proj / "random.bin", RandomData(3 * 1024 * 1024 + 17, 2));
    WriteFileBytes(proj / "サブ" / "日本語 の名前.txt", TextData(5000, 3));
    WriteFileBytes(proj / "sub" / "b.txt", "b\n");
    fs::create_directories(proj / "dir");
    fs::create_symlink("a.txt", proj / "lnk");
    int64_t t = 1650000000;
    for (const char* f : {"a.txt", "empty.txt", "random.bin", "サブ/日本語 の名前.txt", "sub/b.txt"})
        SetMtime(proj / f, t += 100);
}

}  // namespace

TEST_F(MemberCheck, AFileMatchesOnlyWhileTheArchiveHoldsItAsItIs)
{
    const fs::path proj = m_c / "WORK" / "PROJ";
    struct Form {
        const char* what;
        const char* line;
        const char* archive;
        const char* prefix;  // what the member path starts with
        const char* otherPrefix;
    };
    const Form forms[] = {
        {"without the directory's name", R"(a -r2x1a2 "C:\OUT\PLAIN" "C:\WORK\PROJ\")", R"(C:\OUT\PLAIN.lzh)", "", "PROJ\\"},
        {"with the directory's name", R"(a -r2x1a2 "C:\OUT\NAMED" "C:\WORK\" "PROJ\*.*")", R"(C:\OUT\NAMED.lzh)", "PROJ\\", ""},
    };
    fs::create_directories(m_c / "OUT");
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        fs::remove_all(proj);
        MakeProject(proj);
        Archive(form.line);
        void* members = m_open(form.archive);
        ASSERT_NE(members, nullptr) << form.archive;
        const std::string p = form.prefix;

        struct Case {
            std::string memberPath;
            fs::path file;
            int expected;
        };
        const std::vector<Case> asArchived = {
            {p + "a.txt", proj / "a.txt", 1},
            {p + "empty.txt", proj / "empty.txt", 1},
            {p + "random.bin", proj / "random.bin", 1},
            {p + "サブ\\日本語 の名前.txt", proj / "サブ" / "日本語 の名前.txt", 1},
            {p + "sub\\b.txt", proj / "sub" / "b.txt", 1},
            // The same bytes under another name, or in the other form, are no member.
            {p + "A.TXT", proj / "a.txt", 0},
            {p + "missing.txt", proj / "a.txt", 0},
            {form.otherPrefix + std::string("a.txt"), proj / "a.txt", 0},
            {p + "sub\\..\\a.txt", proj / "a.txt", 0},
            {p + "sub\\\\b.txt", proj / "sub" / "b.txt", 0},
            {"", proj / "a.txt", 0},
            // Members that are no file: a directory and a link.
            {p + "dir", proj / "a.txt", 0},
            {p + "sub", proj / "sub" / "b.txt", 0},
            {p + "lnk", proj / "a.txt", 0},
        };
        for (const Case& c : asArchived) {
            SCOPED_TRACE(c.memberPath);
            EXPECT_EQ(Check(members, c.memberPath, c.file), c.expected);
        }
        // A directory's descriptor under a file's name.
        EXPECT_EQ(Check(members, p + "a.txt", proj / "dir", O_RDONLY | O_DIRECTORY), 0);
        // A descriptor that cannot be read.
        EXPECT_EQ(Check(members, p + "a.txt", proj / "a.txt", O_WRONLY), -1);

        // Changed after the run: one byte (size and time kept), the size, the time.
        std::string bytes = ReadFileBytes(proj / "a.txt");
        bytes[12345] ^= 1;
        WriteFileBytes(proj / "a.txt", bytes);
        SetMtime(proj / "a.txt", 1650000100);
        std::string big = ReadFileBytes(proj / "random.bin");
        big.back() ^= 0x80;
        WriteFileBytes(proj / "random.bin", big);
        SetMtime(proj / "random.bin", 1650000300);
        WriteFileBytes(proj / "empty.txt", "now with contents\n");
        SetMtime(proj / "empty.txt", 1650000200);
        SetMtime(proj / "sub" / "b.txt", 1650000501);
        for (const char* changed : {"a.txt", "random.bin", "empty.txt", "sub\\b.txt"}) {
            SCOPED_TRACE(changed);
            std::string native = changed;
            std::replace(native.begin(), native.end(), '\\', '/');
            EXPECT_EQ(Check(members, p + changed, proj / native), 0);
        }
        // Still the same for the files left alone.
        EXPECT_EQ(Check(members, p + "サブ\\日本語 の名前.txt", proj / "サブ" / "日本語 の名前.txt"), 1);
        m_close(members);
    }
    m_close(nullptr);
}

TEST_F(MemberCheck, ALinkMatchesOnlyAsALinkToItsPresentTarget)
{
    const fs::path proj = m_c / "WORK" / "PROJ";
    WriteFileBytes(proj / "a.txt", "a\n");
    WriteFileBytes(proj / "sub" / "b.txt", "b\n");
    // Targets with separators the header's split reaches into, a backslash and a '|' of their own.
    const std::map<std::string, std::string> links = {
        {"lnk", "a.txt"},
        {"sub/up", "../a.txt"},
        {"abs", "/nowhere/at/all"},
        {"サブ/日本語", "../sub/日本語の先"},
        {"odd", "x\\y|z"},
    };
    for (const auto& [path, target] : links) {
        fs::create_directories((proj / path).parent_path());
        fs::create_symlink(target, proj / path);
    }
    // Targets the writer cannot store, left out: one with the format's separator, one that
    // ends in '/' (its header would have no name).
    fs::create_symlink("x\xFFy", proj / "ff");
    fs::create_symlink("sub/", proj / "trail");
    Archive(R"(a -r2x1a2 "C:\WORK\PROJ" "C:\WORK\" "PROJ\*.*")");
    void* members = m_open(R"(C:\WORK\PROJ.lzh)");
    ASSERT_NE(members, nullptr);

    struct Case {
        std::string memberPath, target;
        int expected;
    };
    std::vector<Case> cases;
    for (const auto& [path, target] : links) {
        std::string programPath = "PROJ\\" + path;
        std::replace(programPath.begin(), programPath.end(), '/', '\\');
        cases.push_back({programPath, target, 1});
        cases.push_back({programPath, target + "x", 0});
    }
    const std::vector<Case> others = {
        {"PROJ\\lnk", "A.TXT", 0},
        {"PROJ\\lnk", "", 0},
        {"PROJ\\sub\\up", "..\\a.txt", 0},
        {"PROJ\\odd", "x/y|z", 0},
        {"lnk", "a.txt", 0},           // without the prefix the archive's names have
        {"PROJ\\LNK", "a.txt", 0},
        {"PROJ\\a.txt", "a.txt", 0},  // a file member
        {"PROJ\\sub", "sub", 0},      // a directory member
        {"PROJ\\ff", "x\xFFy", 0},   // left out
        {"PROJ\\trail", "sub/", 0},
        {"PROJ\\missing", "a.txt", 0},
        {"PROJ\\sub\\..\\lnk", "a.txt", 0},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memberPath + " -> " + c.target);
        EXPECT_EQ(m_linkMatches(members, c.memberPath.c_str(), c.target.c_str()), c.expected);
    }
    // A link is no file, whatever its target holds.
    EXPECT_EQ(Check(members, "PROJ\\lnk", proj / "a.txt"), 0);
    EXPECT_EQ(m_linkMatches(members, nullptr, "a.txt"), 0);
    EXPECT_EQ(m_linkMatches(members, "PROJ\\lnk", nullptr), 0);
    EXPECT_EQ(m_linkMatches(nullptr, "PROJ\\lnk", "a.txt"), 0);
    m_close(members);
}

TEST_F(MemberCheck, TheLastMemberOfANameCountsAndNothingBehindADamagedHeader)
{
    const fs::path proj = m_c / "PROJ";
    WriteFileBytes(proj / "a.txt", "first contents\n");
    WriteFileBytes(proj / "z.txt", "zzz\n");
    SetMtime(proj / "a.txt", 1650000000);
    SetMtime(proj / "z.txt", 1650000000);
    Archive(R"(a -r2x1a2 "C:\FIRST" "C:\PROJ\")");
    WriteFileBytes(proj / "a.txt", "second contents\n");
    SetMtime(proj / "a.txt", 1650000000);
    fs::remove(proj / "z.txt");
    Archive(R"(a -r2x1a2 "C:\SECOND" "C:\PROJ\")");
    // Two archives one after the other, as one: "a.txt" twice, the second one last.
    std::string first = ReadFileBytes(m_c / "FIRST.lzh"), second = ReadFileBytes(m_c / "SECOND.lzh");
    first.pop_back();
    WriteFileBytes(m_c / "BOTH.lzh", first + second);
    void* members = m_open(R"(C:\BOTH.lzh)");
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(Check(members, "a.txt", proj / "a.txt"), 1);
    WriteFileBytes(proj / "a.txt", "first contents\n");
    SetMtime(proj / "a.txt", 1650000000);
    EXPECT_EQ(Check(members, "a.txt", proj / "a.txt"), 0);
    m_close(members);

    // A header whose CRC fails ends the archive for a reader that checks it: neither that member
    // nor any after it counts.
    WriteFileBytes(proj / "z.txt", "zzz\n");
    SetMtime(proj / "z.txt", 1650000000);
    std::string damaged = ReadFileBytes(m_c / "FIRST.lzh");
    damaged[19] ^= 0x01;  // the reserved byte of the first header ("a.txt")
    WriteFileBytes(m_c / "DAMAGED.lzh", damaged);
    members = m_open(R"(C:\DAMAGED.lzh)");
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(Check(members, "a.txt", proj / "a.txt"), 0);
    EXPECT_EQ(Check(members, "z.txt", proj / "z.txt"), 0);
    m_close(members);
    members = m_open(R"(C:\FIRST.lzh)");
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(Check(members, "a.txt", proj / "a.txt"), 1);
    EXPECT_EQ(Check(members, "z.txt", proj / "z.txt"), 1);
    m_close(members);
}

TEST_F(MemberCheck, AnArchiveThatCannotBeReadGivesNoMembers)
{
    WriteFileBytes(m_c / "NOTLHA.lzh", "this is not an archive at all");
    fs::create_directories(m_c / "DIR.lzh");
    for (const char* path : {R"(C:\MISSING.lzh)", R"(C:\NOTLHA.lzh)", R"(C:\DIR.lzh)", R"(Q:\OUT.lzh)"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(m_open(path), nullptr);
    }
    EXPECT_EQ(m_open(nullptr), nullptr);
    EXPECT_EQ(m_matches(nullptr, "a.txt", 0), 0);
}
