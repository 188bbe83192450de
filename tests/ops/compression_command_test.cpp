// The archiver command lines the runner builds: the worked example, the resolution of "."
// and ".rest", drive roots, and paths that must stay one argument.
#include <gtest/gtest.h>

#include <string>

#include "ops/compression_command.h"
#include "platform/codepage.h"

namespace {

// One row of the table: four inputs, then the three results expected from them. `selected` is the
// directory that a leading "." is resolved against, and it ends in a backslash. A row must
// describe an accepted command, since the loop also expects an empty refusal.
struct CommandCase {
    const char* what;
    const char* source;
    const char* destination;
    bool includeDirName;
    const char* selected;
    const char* name;
    const char* archive;
    const char* commandLine;
};

const CommandCase kCases[] = {
    {"current, beside the directory", ".", ".", false, "C:\\WORK\\PROJ\\", "PROJ", "C:\\WORK\\PROJ",
     "a -r2x1a2 \"C:\\WORK\\PROJ\" \"C:\\WORK\\PROJ\\\""},
    {"to the floppy", ".", "A:\\", false, "C:\\WORK\\PROJ\\", "PROJ", "A:\\PROJ",
     "a -r2x1a2 \"A:\\PROJ\" \"C:\\WORK\\PROJ\\\""},
    {"with the directory name", ".", "A:\\", true, "C:\\WORK\\PROJ\\", "PROJ", "A:\\PROJ",
     "a -r2x1a2 \"A:\\PROJ\" \"C:\\WORK\\\" \"PROJ\\*.*\""},
    {"directly below a root", ".", ".", false, "C:\\PROJ\\", "PROJ", "C:\\PROJ",
     "a -r2x1a2 \"C:\\PROJ\" \"C:\\PROJ\\\""},
    {"absolute source with final backslash", "D:\\DATA\\", "E:\\", true, "C:\\WORK\\", "DATA",
     "E:\\DATA", "a -r2x1a2 \"E:\\DATA\" \"D:\\\" \"DATA\\*.*\""},
    {"dot, backslash, SUB", ".\\SUB", ".", false, "C:\\WORK\\", "SUB", "C:\\SUB",
     "a -r2x1a2 \"C:\\SUB\" \"C:\\WORK\\\\SUB\\\""},
    {"dot followed by a name", ".old", "D:\\", false, "C:\\WORK\\", "old",
     "D:\\old", "a -r2x1a2 \"D:\\old\" \"C:\\WORK\\old\\\""},
    {"two dots are a path", "..\\X", "D:\\", false, "C:\\WORK\\", "X", "D:\\X",
     "a -r2x1a2 \"D:\\X\" \"..\\X\\\""},
    {"blanks stay one argument", ".", ".", true, "C:\\My Work\\a -b c\\", "a -b c",
     "C:\\My Work\\a -b c", "a -r2x1a2 \"C:\\My Work\\a -b c\" \"C:\\My Work\\\" \"a -b c\\*.*\""},
    {"a drive root is named after its letter", ".", "A:\\", true, "C:\\", "C", "A:\\C",
     "a -r2x1a2 \"A:\\C\" \"C:\\\""},
    {"a drive root's \".\" is the root", ".", ".", false, "D:\\", "D", "D:\\D",
     "a -r2x1a2 \"D:\\D\" \"D:\\\""},
    {"destination without backslash", ".", "E:\\ARC", false, "C:\\WORK\\PROJ\\", "PROJ",
     "E:\\ARC\\PROJ", "a -r2x1a2 \"E:\\ARC\\PROJ\" \"C:\\WORK\\PROJ\\\""},
};

}  // namespace

TEST(CompressionCommand, CommandLines)
{
    for (const CommandCase& c : kCases) {
        // The rows share the expectations below, so a failure would not show which row it came
        // from without this.
        SCOPED_TRACE(c.what);
        CompressionCommand cmd = BuildCompressionCommand(c.source, c.destination, c.includeDirName, c.selected);
        EXPECT_TRUE(cmd.refusal.empty());
        EXPECT_EQ(cmd.name, c.name);
        EXPECT_EQ(cmd.archivePath, c.archive);
        EXPECT_EQ(cmd.commandLine, c.commandLine);
    }
}

TEST(CompressionCommand, WorkedExampleParts)
{
    CompressionCommand cmd = BuildCompressionCommand(".", ".", false, "C:\\WORK\\PROJ\\");
    EXPECT_EQ(cmd.source, "C:\\WORK\\PROJ");
    // The destination keeps its final backslash, while the parent of the same directory is given
    // without one.
    EXPECT_EQ(cmd.destination, "C:\\WORK\\");
    EXPECT_EQ(cmd.parent, "C:\\WORK");
    // Only the dot is replaced: "C:\WORK\" followed by "\SUB" gives two backslashes.
    CompressionCommand sub = BuildCompressionCommand(".\\SUB", ".", false, "C:\\WORK\\");
    EXPECT_EQ(sub.source, "C:\\WORK\\\\SUB");  // the separator twice, as resolved
    EXPECT_EQ(CollapseSeparators(sub.source + "\\"), "C:\\WORK\\SUB\\");
}

TEST(CompressionCommand, AQuoteInAPathIsRefused)
{
    // A quote would end the argument early and let the rest of the name become switches or
    // further paths.
    CompressionCommand cmd = BuildCompressionCommand(".", ".", false, "C:\\x\" -d \"C:\\\\");
    // A refusal shows in both fields: there is no command line to run, and there is a reason to
    // report.
    EXPECT_TRUE(cmd.commandLine.empty());
    EXPECT_FALSE(cmd.refusal.empty());
}

TEST(CompressionCommand, TrailByteIsNoSeparator)
{
    // CP932: 表 is 0x95 0x5C; its second byte must not be taken for a backslash.
    platform::CodePage saved = platform::ActiveCodePage();
    // The active code page is shared state, so it is put back at the end. The checks between are
    // EXPECT, not ASSERT, so a failed one still reaches that line.
    platform::SetActiveCodePage(platform::CodePage::Cp932);
    const std::string hyo = "\x95\x5C";
    // The path ends in the byte 0x5C, which must be neither stripped as a final backslash nor
    // split off the name.
    CompressionCommand cmd = BuildCompressionCommand("C:\\" + hyo, "D:\\", false, "C:\\");
    EXPECT_EQ(cmd.source, "C:\\" + hyo);
    EXPECT_EQ(cmd.name, hyo);
    EXPECT_EQ(cmd.archivePath, "D:\\" + hyo);
    CompressionCommand dot = BuildCompressionCommand(".", ".", false, "C:\\" + hyo + "\\" + hyo + "\\");
    EXPECT_EQ(dot.destination, "C:\\" + hyo + "\\");
    EXPECT_EQ(dot.name, hyo);
    // After 0x95 come three 0x5C bytes: the first belongs to the character, and the other two are
    // separators that become one.
    EXPECT_EQ(CollapseSeparators("C:\\" + hyo + "\\\\x"), "C:\\" + hyo + "\\x");
    platform::SetActiveCodePage(saved);
}
