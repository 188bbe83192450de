// The main window's layout: the button column and the tree for a font and a client size,
// sizes that cannot be negative, and what moving, sizing and minimising record.
#include "tests/mainwnd/commands_support.h"

using namespace mainwnd_test;

namespace {

using LayoutTest = MainWindowTest;

// The rectangles list left, top, right and bottom, so width and height are differences: 596 - 511
// is the button width 85.
struct Placement {
    int id;
    RECT rect;  // client coordinates
};

// Worked from the right and bottom edges with a margin of 4. Buttons start at 600 - 4 - 85 = 511,
// which leaves the tree 511 - 4 - 4 = 503 wide and 400 - 8 = 392 high. They stack upwards every 18
// + 4 = 22, so the last begins at 378 and the seventh from below at 400 - 7 * 22 = 246.
TEST_F(LayoutTest, FontHeightMinusTwelveOnSixHundredByFourHundredPlacesEveryControl)
{
    WriteSettings("[Font]\nlfHeight=-12\nlfWeight=400\nlfFaceName=IPAGothic\n");
    Run([&](CMainDialog& w) {
        EXPECT_EQ(w.m_buttonWidth, 85);
        EXPECT_EQ(w.m_buttonHeight, 18);
        // Called directly with a round client size, so the expected numbers do not depend on the
        // frame or the screen.
        w.LayoutControls(SIZE_RESTORED, 600, 400);
        const Placement expected[] = {
            {IDC_TREE, {4, 4, 4 + 503, 4 + 392}},
            {IDC_SORT, {511, 246, 596, 264}},
            {IDC_VIEW, {511, 268, 596, 286}},
            {IDC_COMPRESS, {511, 290, 596, 308}},
            {IDC_OPTIONS, {511, 312, 596, 330}},
            {IDC_DELETE, {511, 334, 596, 352}},
            {IDC_HELPBUTTON, {511, 356, 596, 374}},
            {IDOK, {511, 378, 596, 396}},
        };
        for (const Placement& p : expected) {
            SCOPED_TRACE(p.id);
            EXPECT_EQ(ControlRect(w, p.id), p.rect);
        }
    });
}

// With no stored font there is no height to work from. The size comes from 48 by 10 dialog units,
// converted by the dialog itself because their size in pixels depends on its font.
TEST_F(LayoutTest, WithoutStoredFontTheButtonsTakeTheTemplateSizeOfDelete)
{
    Run([&](CMainDialog& w) {
        RECT du = w.MapDialogRect(RECT{0, 0, 48, 10});
        EXPECT_EQ(w.m_buttonWidth, du.Width());
        EXPECT_EQ(w.m_buttonHeight, du.Height());
        RECT client;
        w.GetClientRect(&client);
        RECT quit = ControlRect(w, IDOK);
        EXPECT_EQ(quit.right, client.right - 4);
        EXPECT_EQ(quit.bottom, client.bottom - 4);
    });
}

// The tree would be 50 - 85 - 4 - 8 = -47 wide and 6 - 8 = -2 high, and both become 0. Buttons
// keep their size and may leave the client area: the top one lands at left -39 and top -148.
TEST_F(LayoutTest, ClientTooSmallGivesEmptySizesAndPushesUpperButtonsAboveTheTop)
{
    WriteSettings("[Font]\nlfHeight=-12\nlfFaceName=IPAGothic\n");
    Run([&](CMainDialog& w) {
        w.LayoutControls(SIZE_RESTORED, 50, 6);
        RECT tree = ControlRect(w, IDC_TREE);
        EXPECT_EQ(tree.left, 4);
        EXPECT_EQ(tree.top, 4);
        EXPECT_EQ(tree.Width(), 0);
        EXPECT_EQ(tree.Height(), 0);
        RECT sort = ControlRect(w, IDC_SORT);
        EXPECT_EQ(sort.left, 50 - 85 - 4);
        EXPECT_EQ(sort.top, 6 - 7 * 22);
        EXPECT_EQ(sort.Width(), 85);
    });
}

TEST_F(LayoutTest, ApplyingAFontKeepsTheOuterSizeAndStoresItAgain)
{
    Run([&](CMainDialog& w) {
        // SWP_NOMOVE makes the two zeros count for nothing. Just the size is set, so that the
        // outer size to be kept is known.
        w.SetWindowPos(nullptr, 0, 0, 520, 410, SWP_NOMOVE | SWP_NOZORDER);
        RECT before;
        w.GetWindowRect(&before);
        // With the file gone, cx and cy below can only have been written by ApplyFont.
        std::filesystem::remove(SettingsFile());

        LOGFONTA lf{};
        lf.lfHeight = -20;
        SetFaceName(lf, "IPAGothic");
        w.ApplyFont(lf);

        RECT after;
        w.GetWindowRect(&after);
        EXPECT_EQ(after, before);
        EXPECT_EQ(StoredInt("WindowPos", "cx"), before.Width());
        EXPECT_EQ(StoredInt("WindowPos", "cy"), before.Height());
        // For a height of 20: 5 * 20 + 25 = 125 and 20 * 3 / 2 = 30. With the margin of 4 these
        // give the 129 and 34 below.
        EXPECT_EQ(w.m_buttonWidth, 125);
        EXPECT_EQ(w.m_buttonHeight, 30);
        RECT client;
        w.GetClientRect(&client);
        EXPECT_EQ(ControlRect(w, IDOK), (RECT{client.right - 129, client.bottom - 34,
                                              client.right - 4, client.bottom - 4}));
        // Every control got the one font object.
        for (int id : {IDC_TREE, IDC_DELETE, IDOK, IDC_OPTIONS, IDC_SORT, IDC_VIEW, IDC_COMPRESS,
                       IDC_HELPBUTTON})
            EXPECT_EQ(w.GetDlgItem(id)->GetFont(), w.m_controlFont.get()) << id;
    });
}

TEST_F(LayoutTest, MinimisedWindowRecordsNothingAndRestoringRecordsTheSizeAgain)
{
    Run([&](CMainDialog& w) {
        w.ShowWindow(SW_MINIMIZE);
        framework::ProcessUiEvents(50);
        // Some platform plugins, such as those without a real screen, do not turn the window into
        // an icon, and then the rest would test nothing.
        if (!w.IsIconic())
            GTEST_SKIP() << "the platform plugin does not minimise";
        std::filesystem::remove(SettingsFile());
        // What the platform sends while the window is an icon.
        w.LayoutControls(SIZE_MINIMIZED, 0, 0);
        // -32000 is where Windows parks a minimised window. Stored, it would bring the window up
        // off the screen at the next start.
        w.OnMove(-32000, -32000);
        EXPECT_FALSE(std::filesystem::exists(SettingsFile()));

        w.ShowWindow(SW_RESTORE);
        framework::ProcessUiEvents(50);
        RECT client;
        w.GetClientRect(&client);
        // The client size goes in, but the outer size must be stored, because that is what the
        // checks compare with.
        w.LayoutControls(SIZE_RESTORED, client.Width(), client.Height());
        RECT outer;
        w.GetWindowRect(&outer);
        EXPECT_EQ(StoredInt("WindowPos", "cx"), outer.Width());
        EXPECT_EQ(StoredInt("WindowPos", "cy"), outer.Height());
    });
}

TEST_F(LayoutTest, NothingIsRecordedWhileInitialising)
{
    Run([&](CMainDialog& w) {
        // The window's own start moves and sizes it too. While this is set, such changes must not
        // count as the user's. Position and size are both changed below, so both ways of recording
        // are covered.
        w.m_initializing.store(1);
        w.SetWindowPos(nullptr, 150, 160, 450, 350, SWP_NOZORDER);
        w.m_initializing.store(0);
        EXPECT_EQ(StoredInt("WindowPos", "x"), -12345);
        EXPECT_EQ(StoredInt("WindowPos", "cx"), -12345);
    });
}

// The position is compared with the stored one, or with the default of 100, 100 if none is stored.
// The last case tells these apart: 100, 100 is written there because 300, 200 is stored.
TEST_F(LayoutTest, OnlyARealChangeOfTheOuterPositionIsRecorded)
{
    struct Case {
        const char* name;
        std::string settings;
        POINT moveTo;       // where the window's frame goes before the platform's WM_MOVE
        bool written;       // "x" and "y" written
    };
    const Case cases[] = {
        {"placement at the default", "", {100, 100}, false},
        {"placement at the stored place", "[WindowPos]\nx=300\ny=200\n", {300, 200}, false},
        {"moved by the user", "[WindowPos]\nx=300\ny=200\n", {320, 210}, true},
        {"moved back to the default", "[WindowPos]\nx=300\ny=200\n", {100, 100}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.settings);
        Run([&](CMainDialog& w) {
            // Places the window without recording, so that the OnMove below is the one that
            // decides. The settings are then written afresh, in case anything touched them during
            // the start.
            w.m_initializing.store(1);
            w.SetWindowPos(nullptr, c.moveTo.x, c.moveTo.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            w.m_initializing.store(0);
            WriteSettings(c.settings);
            // The arguments do not matter: what is stored must be the outer position read from the
            // window, not 0, 0.
            w.OnMove(0, 0);   // the move the window manager reports
            RECT outer;
            w.GetWindowRect(&outer);
            std::string text = ReadSettings();
            if (c.written) {
                EXPECT_EQ(StoredInt("WindowPos", "x"), outer.left);
                EXPECT_EQ(StoredInt("WindowPos", "y"), outer.top);
            } else {
                // Comparing the whole text also catches a rewrite of other keys, or an empty file
                // gaining a section.
                EXPECT_EQ(text, c.settings);
            }
        });
    }
}

}  // namespace
