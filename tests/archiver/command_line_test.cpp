// The command line the runner builds, and the switch meanings decided for it.
#include <gtest/gtest.h>

#include "archiver/core/command_line.h"
#include "platform/codepage.h"

namespace {

// The double-byte cases are read as the Japanese code page.
struct Cp932 {
    Cp932() { platform::SetActiveCodePage(platform::CodePage::Cp932); }
    ~Cp932() { platform::SetActiveCodePage(platform::CodePage::Utf8); }
};

}  // namespace

TEST(LhaCommandLine, AcceptedShapes)
{
    Cp932 codePage;
    struct Case {
        const char* line;
        int recurse, paths, attributes;
        const char* archive;
        const char* base;
        std::vector<std::string> patterns;
    };
    const std::vector<Case> cases = {
        {R"(a -r2x1a2 "C:\WORK\PROJ" "C:\WORK\PROJ\")", 2, 1, 2, R"(C:\WORK\PROJ)", R"(C:\WORK\PROJ\)", {}},
        {R"(a -r2x1a2 "A:\PROJ" "C:\WORK\" "PROJ\*.*")", 2, 1, 2, R"(A:\PROJ)", R"(C:\WORK\)", {R"(PROJ\*.*)"}},
        {R"(A  -r1 -x0   "C:\my dir\out"  "C:\my dir\" "*.txt" "sub\*.c")", 1, 0, 0, R"(C:\my dir\out)", R"(C:\my dir\)", {"*.txt", R"(sub\*.c)"}},
        // Quoted arguments are paths even when they look like switches.
        {R"(a "-r2" "C:\x\")", 0, 0, 0, "-r2", R"(C:\x\)", {}},
        // Shift_JIS: 0x5C as the second byte of a character is no separator.
        {"a -r2x1a2 \"C:\\OUT\" \"C:\\\x95\x5C\\\"", 2, 1, 2, "C:\\OUT", "C:\\\x95\x5C\\", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        lha::ArchiveCommand cmd;
        std::string error;
        ASSERT_TRUE(lha::ParseCommandLine(c.line, cmd, error)) << error;
        EXPECT_EQ(cmd.recurse, c.recurse);
        EXPECT_EQ(cmd.paths, c.paths);
        EXPECT_EQ(cmd.attributes, c.attributes);
        EXPECT_EQ(cmd.archive, c.archive);
        EXPECT_EQ(cmd.baseDir, c.base);
        EXPECT_EQ(cmd.patterns, c.patterns);
    }
}

TEST(LhaCommandLine, RejectsWhatItCannotReadWithoutGuessing)
{
    Cp932 codePage;
    const char* const lines[] = {
        "",
        R"(e -r2 "C:\OUT" "C:\X\")",
        R"("a" "C:\OUT" "C:\X\")",
        R"(a -r3 "C:\OUT" "C:\X\")",
        R"(a -r "C:\OUT" "C:\X\")",
        R"(a -r22 "C:\OUT" "C:\X\")",
        R"(a - "C:\OUT" "C:\X\")",
        R"(a -r2 "C:\OUT"x "C:\X\")",
        R"(a -r2 C:\O"UT "C:\X\")",
        R"(a -r2 "C:\OUT")",
        R"(a -r2 "" "C:\X\")",
        R"(a -r2 "C:\OUT" "C:\X\" "C:\abs\*.*")",
        R"(a -r2 "C:\OUT" "C:\X\" "\root\*.*")",
        R"(a -r2 "C:\OUT" "C:\X\" "sub\..\*.*")",
        // The final byte 0x5C belongs to a double-byte character: no backslash at the end.
        "a -r2 \"C:\\OUT\" \"C:\\\x95\x5C\"",
    };
    for (const char* line : lines) {
        lha::ArchiveCommand cmd;
        std::string error;
        EXPECT_FALSE(lha::ParseCommandLine(line, cmd, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}
