// The settings the main window reads at start and writes as they change: defaults without a
// file, the font section's rules, bad values, and files other readers and writers share.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "mainwnd/menu_ids.h"
#include "tests/mainwnd/commands_support.h"

using namespace mainwnd_test;

namespace {

using SettingsTest = MainWindowTest;

RECT Outer(CMainDialog& w)
{
    RECT r;
    w.GetWindowRect(&r);
    return r;
}

// Takes a position and a size, not two corners. The checks do not stop at the first difference, so
// a failure shows all the values that are off.
void ExpectOuter(CMainDialog& w, int x, int y, int cx, int cy)
{
    RECT r = Outer(w);
    EXPECT_EQ(r.left, x);
    EXPECT_EQ(r.top, y);
    EXPECT_EQ(r.Width(), cx);
    EXPECT_EQ(r.Height(), cy);
}

TEST_F(SettingsTest, NoFileGivesDefaultsAndTheFirstMoveAfterInitialisationWritesIt)
{
    Run([&](CMainDialog& w) {
        ExpectOuter(w, 100, 100, 400, 300);
        EXPECT_EQ(GetRootFormat(), 0);
        EXPECT_TRUE(Checks(w.m_viewMenu)[ID_ROOT_FORMAT_0]);
        EXPECT_EQ(GetDisplayMode(), DisplayMode::Megabytes);
        // The sort order is held as a comparison function, so the default is checked by its
        // address.
        EXPECT_EQ(GetSortOrder(), &CompareByName);
        EXPECT_FALSE(w.m_treeFont);
        EXPECT_FALSE(w.m_controlFont);
        EXPECT_FALSE(w.GetDlgItem(IDC_DELETE)->IsWindowEnabled());
        // Restoring the rectangle while initialising recorded nothing.
        EXPECT_EQ(StoredInt("WindowPos", "x"), -12345);
        EXPECT_EQ(StoredInt("WindowPos", "cx"), -12345);

        // SWP_NOSIZE makes the two zeros for the size meaningless, so this is a pure move; the
        // call further down is a pure resize. The values are read back while the window is still
        // open, so they are written with the change and not at exit.
        w.SetWindowPos(nullptr, 130, 140, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        EXPECT_EQ(StoredInt("WindowPos", "x"), 130);
        EXPECT_EQ(StoredInt("WindowPos", "y"), 140);
        w.SetWindowPos(nullptr, 0, 0, 420, 330, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(StoredInt("WindowPos", "cx"), 420);
        EXPECT_EQ(StoredInt("WindowPos", "cy"), 330);
    });
}

TEST_F(SettingsTest, WindowRectangleKeysMissingOneByOneTakeTheirDefaults)
{
    // The four numbers are the rectangle expected from the file: what it names, and 100, 100, 400,
    // 300 for the keys it leaves out. The second case also has cy before cx, so the order of the
    // keys does not matter.
    struct Case {
        const char* file;
        int x, y, cx, cy;
    } const cases[] = {
        {"[WindowPos]\nx=50\n", 50, 100, 400, 300},
        {"[WindowPos]\ncy=250\ncx=333\n", 100, 100, 333, 250},
        // Text without leading digits reads 0; a sign and trailing text are the usual rule.
        {"[WindowPos]\nx=abc\ny=-20px\n", 0, -20, 400, 300},
    };
    for (const Case& c : cases) {
        // Adds the file's text to a failure, which would otherwise not tell which case it came
        // from.
        SCOPED_TRACE(c.file);
        WriteSettings(c.file);
        Run([&](CMainDialog& w) { ExpectOuter(w, c.x, c.y, c.cx, c.cy); });
    }
}

TEST_F(SettingsTest, FontSectionWithOnlyHeightTakesTenForEveryOtherFieldAndFaceAbcde)
{
    WriteSettings("[Font]\nlfHeight=-16\n");
    Run([&](CMainDialog& w) {
        ASSERT_TRUE(w.m_treeFont);
        LOGFONTA lf = w.m_treeFont->LogFont();
        EXPECT_EQ(lf.lfHeight, -16);
        // Two loops because the fields have two types, and the list in a range-for needs a single
        // one.
        for (LONG v : {lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight})
            EXPECT_EQ(v, 10);
        for (BYTE v : {lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut, lf.lfCharSet, lf.lfOutPrecision,
                       lf.lfClipPrecision, lf.lfQuality, lf.lfPitchAndFamily})
            EXPECT_EQ(v, 10);
        EXPECT_EQ(GetFaceName(lf), "abcde");
        // The same description went to the buttons, which took its size.
        ASSERT_TRUE(w.m_controlFont);
        EXPECT_EQ(w.m_controlFont->LogFont(), lf);
        // Worked from the height without its sign: 5 * 16 + 25 = 105.
        EXPECT_EQ(w.m_buttonWidth, 5 * 16 + 25);
        EXPECT_EQ(w.m_buttonHeight, 24);
    });
}

TEST_F(SettingsTest, HeightTenThousandMeansNoStoredFontWhateverElseTheSectionHolds)
{
    // The other keys are well formed and would make a usable font, so the height alone decides
    // that none is made.
    WriteSettings("[Font]\nlfHeight=10000\nlfWidth=7\nlfWeight=700\nlfFaceName=IPAGothic\n");
    Run([&](CMainDialog& w) {
        EXPECT_FALSE(w.m_treeFont);
        EXPECT_FALSE(w.m_controlFont);
    });
}

TEST_F(SettingsTest, ByteFieldsKeepTheLowEightBitsAndLongFaceNamesAreCut)
{
    const std::string longFace(40, 'F');
    // 257 is 0x101, whose low byte is 1, and -1 becomes 255. The weight is a LONG and keeps its
    // 700. The 40 letters are cut to 31, because lfFaceName has 32 places and the last one is for
    // the terminating zero.
    WriteSettings("[Font]\nlfHeight=-12\nlfItalic=257\nlfCharSet=-1\nlfWeight=700\nlfFaceName=" +
                  longFace + "\n");
    Run([&](CMainDialog& w) {
        ASSERT_TRUE(w.m_treeFont);
        LOGFONTA lf = w.m_treeFont->LogFont();
        EXPECT_EQ(lf.lfItalic, 1);
        EXPECT_EQ(lf.lfCharSet, 255);
        EXPECT_EQ(lf.lfWeight, 700);
        EXPECT_EQ(GetFaceName(lf), std::string(31, 'F'));
    });
}

TEST_F(SettingsTest, ExtremeStoredHeightsNeitherCrashNorOverflowTheButtons)
{
    // The smallest int has no positive counterpart, and five times the largest does not fit an
    // int, so both would break plain arithmetic on the height. Zero is the smallest size such a
    // calculation can start from.
    for (const char* height : {"-2147483648", "2147483647", "0"}) {
        SCOPED_TRACE(height);
        WriteSettings(std::string("[Font]\nlfHeight=") + height + "\nlfFaceName=IPAGothic\n");
        Run([&](CMainDialog& w) {
            // 25 is the fixed part of the button width, so a smaller value would mean that the
            // part taken from the height went negative.
            EXPECT_GE(w.m_buttonWidth, 25);
            EXPECT_GE(w.m_buttonHeight, 0);
            // The tree shares the window with the buttons; however large they get, its rectangle
            // must not turn inside out.
            RECT tree = ControlRect(w, IDC_TREE);
            EXPECT_GE(tree.Width(), 0);
            EXPECT_GE(tree.Height(), 0);
        });
    }
}

TEST_F(SettingsTest, RootFormatOutsideZeroToTwoLeavesFormatZeroWithNoEntryMarked)
{
    for (const char* stored : {"7", "-1", "x"}) {
        SCOPED_TRACE(stored);
        // The format belongs to the process and not to a window, so it could still hold a value
        // from an earlier test. Starting from 0 makes the check below mean that the bad value was
        // not taken.
        SetRootFormat(0);
        WriteSettings(std::string("[Form]\nRootFormat=") + stored + "\n");
        Run([&](CMainDialog& w) {
            auto checks = Checks(w.m_viewMenu);
            bool text = std::string(stored) == "x";  // reads 0, a valid format
            EXPECT_EQ(checks[ID_ROOT_FORMAT_0], text);
            EXPECT_FALSE(checks[ID_ROOT_FORMAT_1]);
            EXPECT_FALSE(checks[ID_ROOT_FORMAT_2]);
            EXPECT_EQ(GetRootFormat(), 0);
            HTREEITEM drive = w.m_tree.GetRootItem();
            ASSERT_TRUE(drive);
            // The item's text shows which format is really in use, apart from what the menu marks.
            EXPECT_NE(w.m_tree.GetItemText(drive).find(" used:"), std::string::npos);
        });
    }
}

TEST_F(SettingsTest, Win32FormFileWithCrlfAndBlanksAroundEqualsReadsAsWritten)
{
    WriteSettings("; written on another system\r\n"
                  "[form]\r\n"
                  "RootFormat = 1\r\n"
                  "\r\n"
                  "[WINDOWPOS]\r\n"
                  "  x = 60\r\n"
                  "y=70   \r\n"
                  "cx =500\r\n"
                  "cy= 350\r\n"
                  "[Font]\r\n"
                  "lfHeight = -14\r\n"
                  "lfWeight = 400\r\n"
                  "lfFaceName = IPAGothic\r\n");
    Run([&](CMainDialog& w) {
        // Section names match whatever their case, and the blanks and carriage returns are no part
        // of the values.
        ExpectOuter(w, 60, 70, 500, 350);
        EXPECT_EQ(GetRootFormat(), 1);
        EXPECT_TRUE(Checks(w.m_viewMenu)[ID_ROOT_FORMAT_1]);
        ASSERT_TRUE(w.m_treeFont);
        EXPECT_EQ(w.m_treeFont->LogFont().lfHeight, -14);
        EXPECT_EQ(w.m_treeFont->LogFont().lfWeight, 400);
        EXPECT_EQ(GetFaceName(w.m_treeFont->LogFont()), "IPAGothic");

        // A write keeps the file's own lines and replaces the key's line in place.
        w.SetWindowPos(nullptr, 61, 71, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    });
    std::string text = ReadSettings();
    EXPECT_NE(text.find("; written on another system"), std::string::npos);
    EXPECT_EQ(StoredInt("WindowPos", "x"), 61);
    // The move left the size alone, so the value from the file is still there.
    EXPECT_EQ(StoredInt("WindowPos", "cx"), 500);
    EXPECT_LT(text.find("[form]"), text.find("[WINDOWPOS]"));
}

// Python's configparser with the keys' case kept, strict about duplicate keys and sections.
std::string ReadWithConfigParser()
{
    const std::string script =
        "import configparser, sys\n"
        "c = configparser.ConfigParser(interpolation=None, strict=True)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1], encoding='utf-8')\n"
        "for s in c.sections():\n"
        "    for k, v in c[s].items():\n"
        "        print(s + '|' + k + '|' + v)\n";
    std::filesystem::path py = tarnwell::test::Sandbox::MakeDir("py") / "read.py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before python3 opens it.
    std::ofstream(py) << script;
    // Error output joins the normal output, so a Python traceback ends up in the test's message.
    // The quotes keep paths with blanks in one piece.
    std::string command = "python3 '" + py.string() + "' '" + SettingsFile() + "' 2>&1";
    std::string out;
    // If the pipe cannot be opened the result stays empty, and the searches in the test then fail.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        if (pclose(pipe) != 0)
            out = "FAILED: " + out;
    }
    return out;
}

TEST_F(SettingsTest, FileWrittenByTheProgramReadsBackTheSameWithConfigParser)
{
    if (std::system("python3 -c 'import configparser' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not available";
    LOGFONTA chosen{};
    chosen.lfHeight = -15;
    chosen.lfWeight = 700;
    chosen.lfItalic = 1;
    chosen.lfCharSet = SHIFTJIS_CHARSET;
    chosen.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    SetFaceName(chosen, "ＭＳ ゴシック");
    // Queued before the menu command that asks for a font, which takes its answer from here.
    m_seam.fontAnswers.push_back(chosen);
    Run([&](CMainDialog& w) {
        Choose(w, ID_ROOT_FORMAT_2);
        Choose(w, ID_OPTIONS_FONT);
        // Neither SWP_NOMOVE nor SWP_NOSIZE, so one call has all four rectangle keys written.
        w.SetWindowPos(nullptr, 90, 80, 410, 310, SWP_NOZORDER);
    });
    std::string out = ReadWithConfigParser();
    EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
    EXPECT_NE(out.find("Form|RootFormat|2\n"), std::string::npos) << out;
    // The newline at the end of each line makes the whole value count: "x|90" alone would also be
    // found in "x|900". The character set is SHIFTJIS_CHARSET, 128, and the pitch is FIXED_PITCH |
    // FF_MODERN, 1 + 48 = 49.
    for (const char* line : {"WindowPos|x|90\n", "WindowPos|y|80\n", "WindowPos|cx|410\n",
                             "WindowPos|cy|310\n", "Font|lfHeight|-15\n", "Font|lfWeight|700\n",
                             "Font|lfItalic|1\n", "Font|lfCharSet|128\n", "Font|lfPitchAndFamily|49\n",
                             "Font|lfFaceName|ＭＳ ゴシック\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

}  // namespace
