// The main window's popups and commands: entries and marks, what each command does to the
// tree and the settings file, the font and network drive commands, and the help.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <fstream>

#include "framework/menu_internal.h"
#include "mainwnd/menu_ids.h"
#include "ops/compress_item.h"
#include "platform/library_internal.h"
#include "platform/shell_internal.h"
#include "tests/mainwnd/commands_support.h"
#include "tests/support/code_page.h"

using namespace mainwnd_test;

namespace {

using CommandsTest = MainWindowTest;

// Flattens a popup into pairs that can be compared with one literal list. A separator becomes {0,
// "-"} whatever id or text it carries, so the expectations depend on its position alone.
std::vector<std::pair<UINT, std::string>> EntriesOf(const CMenu& menu)
{
    std::vector<std::pair<UINT, std::string>> entries;
    for (const MenuEntry& e : menu.Entries())
        entries.emplace_back(e.IsSeparator() ? 0 : e.id, e.IsSeparator() ? "-" : e.text);
    return entries;
}

// The marks follow from the view state that SetUp puts in place: sort by name gives 544, megabytes
// 1056 and root format 0 gives 1104. Entry ids are multiples of 16, which leaves the low four bits
// free for the commands to ignore.
TEST_F(CommandsTest, PopupsHoldTheirEntriesTextsAndFirstMarks)
{
    Run([&](CMainDialog& w) {
        using E = std::vector<std::pair<UINT, std::string>>;
        EXPECT_EQ(EntriesOf(w.m_sortMenu), (E{{528, "サイズ順"}, {544, "アルファベット順"}}));
        EXPECT_EQ(EntriesOf(w.m_viewMenu),
                  (E{{1040, "使用比率表示(%)"},
                     {1056, "サイズ表示(MByte)"},
                     {1072, "サイズ表示(KByte)"},
                     {0, "-"},
                     {1104, " used: 12345M free: 12345M  total: 12345M"},
                     {1120, " u: 12345M f: 12345M  t: 12345M"},
                     {1136, "  12345M / 12345M  / 12345M"}}));
        EXPECT_EQ(EntriesOf(w.m_optionsMenu),
                  (E{{1824, "フォントの変更"}, {1840, "圧縮ﾒﾆｭｰの編集"}, {1872, "ﾈｯﾄﾜｰｸﾄﾞﾗｲﾌﾞの追加"}}));
        EXPECT_EQ(Checks(w.m_sortMenu), (std::map<UINT, bool>{{528, false}, {544, true}}));
        // The view popup holds two independent groups of marks, the display mode (1040 to 1072)
        // and the root format (1104 to 1136), so two entries are checked at once.
        EXPECT_EQ(Checks(w.m_viewMenu), (std::map<UINT, bool>{{1040, false}, {1056, true}, {1072, false},
                                                              {1104, true}, {1120, false}, {1136, false}}));
        for (const CMenu* menu : {&w.m_optionsMenu, &w.m_compressMenu})
            for (const auto& [id, checked] : Checks(*menu))
                EXPECT_FALSE(checked) << id;
    });
}

// Built-in texts reach the framework in the system code page: under CP932 a UTF-8 literal
// would show as mojibake.
TEST_F(CommandsTest, PopupAndButtonTextsAreInTheActiveCodePage)
{
    using tarnwell::test::DecodedAsUtf8;
    for (platform::CodePage page : {platform::CodePage::Utf8, platform::CodePage::Cp932}) {
        SCOPED_TRACE(tarnwell::test::CodePageName(page));
        // The page has to be set before Run creates the window, because the popup and button texts
        // under test are made while that window initialises.
        tarnwell::test::CodePageScope scope(page);
        std::filesystem::remove(SettingsFile());  // the run before saved its items in its own page
        Run([&](CMainDialog& w) {
            struct Case { std::string text, expected; };
            const Case cases[] = {
                {w.m_sortMenu.Entries().at(0).text, "サイズ順"},
                {w.m_viewMenu.Entries().at(0).text, "使用比率表示(%)"},
                {w.m_optionsMenu.Entries().at(2).text, "ﾈｯﾄﾜｰｸﾄﾞﾗｲﾌﾞの追加"},
                {w.m_compressMenu.Entries().at(0).text, "圧縮>>カレント"},
                {w.GetDlgItem(IDOK)->GetWindowText(), "終了"},
                {w.GetDlgItem(1003)->GetWindowText(), "表示 ＞"},
                {w.GetDlgItem(1006)->GetWindowText(), "ｿｰﾄ ＞"},
            };
            for (const Case& c : cases) {
                EXPECT_EQ(DecodedAsUtf8(c.text), c.expected);
                if (page == platform::CodePage::Utf8) {
                    // With UTF-8 active no conversion is needed, so the raw bytes must already
                    // match. Under CP932 the comparison can be made after decoding only.
                    EXPECT_EQ(c.text, c.expected);  // byte for byte
                }
            }
            // The font dialog starts from the template's face, a program string too.
            m_seam.fontAnswers.push_back(std::nullopt);
            // The queued nullopt cancels the dialog, so the command leaves the font alone and the
            // check below looks at the LOGFONT the dialog was opened with.
            Choose(w, ID_OPTIONS_FONT);
            ASSERT_FALSE(m_seam.fontDialogs.empty());
            EXPECT_EQ(DecodedAsUtf8(GetFaceName(m_seam.fontDialogs.back())), "ＭＳ ゴシック");
        });
    }
}

TEST_F(CommandsTest, EachButtonOpensItsPopupAtItsTopRightCorner)
{
    struct Shown {
        UINT firstId;
        int x, y;
    };
    std::vector<Shown> shown;
    // The hook stands in for showing the popup. It notes the first entry's id, which tells the
    // popups apart, and the requested position. Its return value counts as the chosen id, so 0
    // means that nothing was chosen.
    SetPopupMenuHookForTest([&](const CMenu& menu, int x, int y) -> UINT {
        shown.push_back({menu.GetMenuItemID(0), x, y});
        return 0;
    });
    Run([&](CMainDialog& w) {
        const std::pair<int, UINT> buttons[] = {
            {IDC_VIEW, 1040}, {IDC_SORT, 528}, {IDC_OPTIONS, 1824}, {IDC_COMPRESS, 4096}};
        for (const auto& [button, firstId] : buttons) {
            SCOPED_TRACE(button);
            // The vector is shared by the whole loop. Emptying it here makes the size check below
            // count the popups of this click alone.
            shown.clear();
            w.GetDlgItem(button)->Click();
            // A failed ASSERT returns from the lambda, not from the test, so Run still gets to
            // close the window. It also guards the shown[0] accesses below.
            ASSERT_EQ(shown.size(), 1u);
            RECT r;
            w.GetDlgItem(button)->GetWindowRect(&r);
            EXPECT_EQ(shown[0].firstId, firstId);
            EXPECT_EQ(shown[0].x, r.right);
            EXPECT_EQ(shown[0].y, r.top);
        }
    });
}

// Calls the handlers on a window that was constructed but never run, so its popups have not been
// created. The handlers must notice this and return without reaching the hook, which counts its
// calls.
TEST_F(CommandsTest, AButtonWhosePopupIsNotMadeYetDoesNothing)
{
    int shown = 0;
    SetPopupMenuHookForTest([&](const CMenu&, int, int) -> UINT { return ++shown, 0; });
    CMainDialog window;  // not run: nothing initialised
    window.OnViewButton();
    window.OnSortButton();
    window.OnOptionsButton();
    window.OnCompressButton();
    EXPECT_EQ(shown, 0);
}

TEST_F(CommandsTest, ChosenEntryComesBackAsTheCommand)
{
    // Answers the popup at once with an id, as if the user had picked that entry. SetUp leaves the
    // mode at megabytes, so kilobytes can come only from the id being carried out as a command.
    SetPopupMenuHookForTest([](const CMenu&, int, int) -> UINT { return ID_VIEW_KILOBYTES; });
    Run([&](CMainDialog& w) {
        w.GetDlgItem(IDC_VIEW)->Click();
        EXPECT_EQ(GetDisplayMode(), DisplayMode::Kilobytes);
    });
}

// Children a (10 bytes) and b (100 bytes) below the drive item, in that order.
struct Children {
    HTREEITEM drive, a, b;
};
// Needs a running window, since the children go below the first top-level item. The node pointer
// travels in the item's LPARAM, where NodeOf finds it again. TVI_LAST keeps the order of
// insertion, so nothing is sorted until a command does it.
Children AddChildren(CMainDialog& w)
{
    Children c{};
    c.drive = w.m_tree.GetRootItem();
    auto add = [&](const char* name, uint64_t size) {
        auto* node = new CDirNode(name, std::string("C:\\") + name + "\\", size);
        return w.m_tree.InsertItem(TVIF_TEXT | TVIF_PARAM, name, 0, 0, 0, 0, LPARAM(node), c.drive, TVI_LAST);
    };
    // Sizes apart by more than a cluster, so that the size order is not a tie.
    c.a = add("a", 10000);
    // Name order (a, b) and size order (b, a) are opposites, so the sequence of the children alone
    // tells which comparison was applied.
    c.b = add("b", 100000);
    return c;
}

// Reads the names from the nodes and not from the item labels, so the result does not change with
// the display mode. The order is that of the siblings in the tree.
std::vector<std::string> ChildNames(CMainDialog& w, HTREEITEM parent)
{
    std::vector<std::string> names;
    for (HTREEITEM i = w.m_tree.GetChildItem(parent); i; i = w.m_tree.GetNextSiblingItem(i))
        names.push_back(NodeOf(w, i)->GetName());
    return names;
}

TEST_F(CommandsTest, SortCommandsMarkTheirEntryAndResortEvenWhenAlreadyChosen)
{
    Run([&](CMainDialog& w) {
        Children c = AddChildren(w);
        using N = std::vector<std::string>;
        Choose(w, ID_SORT_BY_SIZE);
        EXPECT_EQ(GetSortOrder(), &CompareBySize);
        EXPECT_EQ(Checks(w.m_sortMenu), (std::map<UINT, bool>{{528, true}, {544, false}}));
        // Sorting by size puts the largest first: b with 100000 bytes comes before a with 10000.
        EXPECT_EQ(ChildNames(w, c.drive), (N{"b", "a"}));

        // A child out of place is put right by choosing the checked entry again.
        auto* big = new CDirNode("c", "C:\\c\\", 1000000);
        // TVI_LAST places c behind the sorted pair, giving b, a, c. With 1000000 bytes it belongs
        // in front, so the next check passes only if the repeated command really sorts again.
        w.m_tree.InsertItem(TVIF_TEXT | TVIF_PARAM, "c", 0, 0, 0, 0, LPARAM(big), c.drive, TVI_LAST);
        Choose(w, ID_SORT_BY_SIZE);
        EXPECT_EQ(ChildNames(w, c.drive), (N{"c", "b", "a"}));

        Choose(w, ID_SORT_BY_NAME);
        EXPECT_EQ(GetSortOrder(), &CompareByName);
        EXPECT_EQ(Checks(w.m_sortMenu), (std::map<UINT, bool>{{528, false}, {544, true}}));
        EXPECT_EQ(ChildNames(w, c.drive), (N{"a", "b", "c"}));
        // The top level is never sorted and the low four bits are ignored.
        Choose(w, ID_SORT_BY_SIZE + 15);
        // 528 + 15 = 543, and clearing the low four bits gives 528 again. The order was by name
        // just before, so this change shows that the command was accepted.
        EXPECT_EQ(GetSortOrder(), &CompareBySize);
    });
}

// Each case runs on the same window and starts from the state the previous one left. The last case
// chooses the mode that is already active, through an id that is not the entry's own.
TEST_F(CommandsTest, DisplayCommandsMarkTheirEntryAndRelabelTheWholeTree)
{
    struct Case {
        UINT id;
        DisplayMode mode;
        const char* driveMark;  // what the drive label shows in this mode
        const char* dirMark;
    } const cases[] = {
        {ID_VIEW_PERCENT, DisplayMode::Percent, "%", "%"},
        {ID_VIEW_KILOBYTES, DisplayMode::Kilobytes, "k", "K"},
        {ID_VIEW_MEGABYTES, DisplayMode::Megabytes, "M", "M"},
        {ID_VIEW_MEGABYTES + 7, DisplayMode::Megabytes, "M", "M"},
    };
    Run([&](CMainDialog& w) {
        Children c = AddChildren(w);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.id);
            // Stale labels show whether the pass ran, also for the entry already marked.
            w.m_tree.SetItemText(c.drive, "stale");
            w.m_tree.SetItemText(c.a, "stale");
            Choose(w, k.id);
            EXPECT_EQ(GetDisplayMode(), k.mode);
            // Clears the low four bits to find the entry that should carry the mark: 1056 + 7 =
            // 1063 becomes 1056.
            UINT marked = k.id & 0xFFF0;
            for (UINT id : {ID_VIEW_PERCENT, ID_VIEW_MEGABYTES, ID_VIEW_KILOBYTES})
                EXPECT_EQ(Checks(w.m_viewMenu)[id], id == marked) << id;
            // Changing the display mode must leave the other group of marks in this popup alone,
            // so root format 0 stays checked throughout.
            EXPECT_TRUE(Checks(w.m_viewMenu)[ID_ROOT_FORMAT_0]);
            EXPECT_EQ(w.m_tree.GetItemText(c.drive), NodeOf(w, c.drive)->FormatLabel());
            EXPECT_EQ(w.m_tree.GetItemText(c.a), NodeOf(w, c.a)->FormatLabel());
            // In kilobytes the drive label writes a small k and the directory label a capital K,
            // which is why each case has two marks. A case-sensitive search keeps them apart.
            EXPECT_NE(w.m_tree.GetItemText(c.drive).find(k.driveMark), std::string::npos);
            EXPECT_NE(w.m_tree.GetItemText(c.a).find(k.dirMark), std::string::npos);
        }
        // The display mode is never stored.
        EXPECT_EQ(StoredInt("Form", "RootFormat"), -12345);
    });
}

TEST_F(CommandsTest, RootFormatCommandsRelabelAndStoreEvenWhenRepeated)
{
    struct Case {
        UINT id;
        int format;
        const char* word;
    } const cases[] = {
        {ID_ROOT_FORMAT_1, 1, " u:"},
        {ID_ROOT_FORMAT_1, 1, " u:"},   // the marked entry again: stored again
        {ID_ROOT_FORMAT_2, 2, " /"},
        {ID_ROOT_FORMAT_0 + 1, 0, " used:"},   // 1105 acts like 1104
    };
    Run([&](CMainDialog& w) {
        HTREEITEM drive = w.m_tree.GetRootItem();
        for (const Case& k : cases) {
            SCOPED_TRACE(k.id);
            // Without the file, a value found after the command must have been written by that
            // command. This is what makes the repeated case meaningful, since the value 1 would
            // otherwise remain from the case before.
            std::filesystem::remove(SettingsFile());
            w.m_tree.SetItemText(drive, "stale");
            Choose(w, k.id);
            EXPECT_EQ(GetRootFormat(), k.format);
            EXPECT_EQ(StoredInt("Form", "RootFormat"), k.format);
            // The three format entries act as a radio group: exactly the one at the index of the
            // current format is checked.
            for (int f = 0; f < 3; ++f)
                EXPECT_EQ(Checks(w.m_viewMenu)[kRootFormatIds[f]], f == k.format) << f;
            EXPECT_TRUE(Checks(w.m_viewMenu)[ID_VIEW_MEGABYTES]);
            EXPECT_NE(w.m_tree.GetItemText(drive).find(k.word), std::string::npos);
        }
    });
}

TEST_F(CommandsTest, StoredRootFormatFiveMarksNoEntryUntilOneIsChosen)
{
    // Written after SetUp has removed the file and before Run, because the window picks up the
    // stored format while it initialises.
    WriteSettings("[Form]\nRootFormat=5\n");
    Run([&](CMainDialog& w) {
        for (UINT id : kRootFormatIds)
            EXPECT_FALSE(Checks(w.m_viewMenu)[id]) << id;
        // 5 lies outside the formats 0 to 2. The drives are then labelled in format 0, yet its
        // entry stays unmarked until a command chooses a format.
        EXPECT_EQ(GetRootFormat(), 0);
        EXPECT_NE(w.m_tree.GetItemText(w.m_tree.GetRootItem()).find(" used:"), std::string::npos);
        Choose(w, ID_ROOT_FORMAT_2);
        EXPECT_EQ(StoredInt("Form", "RootFormat"), 2);
        EXPECT_TRUE(Checks(w.m_viewMenu)[ID_ROOT_FORMAT_2]);
    });
}

// Two windows run one after the other on the same settings file, which is removed in SetUp but not
// between the runs.
TEST_F(CommandsTest, AfterARestartMegabytesAndByNameAreMarkedAndTheStoredFormatAgain)
{
    Run([&](CMainDialog& w) {
        Choose(w, ID_SORT_BY_SIZE);
        Choose(w, ID_VIEW_PERCENT);
        Choose(w, ID_ROOT_FORMAT_1);
    });
    // A new process starts with the first view state.
    SetDisplayMode(DisplayMode::Megabytes);
    // Back to 0, so that the 1 expected below can come only from the settings file. The sort order
    // is not reset here and is still by size, so the second window itself has to return to sorting
    // by name.
    SetRootFormat(0);
    Run([&](CMainDialog& w) {
        EXPECT_EQ(Checks(w.m_sortMenu), (std::map<UINT, bool>{{528, false}, {544, true}}));
        EXPECT_EQ(Checks(w.m_viewMenu), (std::map<UINT, bool>{{1040, false}, {1056, true}, {1072, false},
                                                              {1104, false}, {1120, true}, {1136, false}}));
        EXPECT_EQ(GetSortOrder(), &CompareByName);
        EXPECT_EQ(GetRootFormat(), 1);
    });
}

// A font whose fields differ from a zeroed LOGFONTA in most places, so a field lost on the way to
// the settings or the controls shows up. The negative height asks for a character height of 18,
// not a cell height.
LOGFONTA ChosenFont()
{
    LOGFONTA lf{};
    lf.lfHeight = -18;
    lf.lfWidth = 0;
    lf.lfEscapement = 3;
    lf.lfOrientation = 4;
    lf.lfWeight = 700;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    lf.lfStrikeOut = 0;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfOutPrecision = 3;
    lf.lfClipPrecision = 2;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    SetFaceName(lf, "IPAGothic");
    return lf;
}

TEST_F(CommandsTest, FontCommandStartsFromTheTreeFontStoresFourteenKeysInOrderAndApplies)
{
    const LOGFONTA chosen = ChosenFont();
    // Answers are used in order: the first dialog returns the chosen font, the second is
    // cancelled.
    m_seam.fontAnswers.push_back(chosen);
    m_seam.fontAnswers.push_back(std::nullopt);
    Run([&](CMainDialog& w) {
        Choose(w, ID_OPTIONS_FONT);
        ASSERT_EQ(m_seam.fontDialogs.size(), 1u);
        // The template's font: "ＭＳ ゴシック", 12 points.
        EXPECT_EQ(GetFaceName(m_seam.fontDialogs[0]), "ＭＳ ゴシック");
        EXPECT_LT(m_seam.fontDialogs[0].lfHeight, 0);

        ASSERT_TRUE(w.m_treeFont);
        EXPECT_EQ(w.m_treeFont->LogFont(), chosen);
        ASSERT_TRUE(w.m_controlFont);
        EXPECT_EQ(w.m_controlFont->LogFont(), chosen);
        // The button width follows the size of the font height without its sign: 5 * 18 + 25 =
        // 115.
        EXPECT_EQ(w.m_buttonWidth, 5 * 18 + 25);
        EXPECT_EQ(w.m_buttonHeight, 27);

        // The order of the keys is part of the file format checked here. It is not the order of
        // the structure: lfItalic is written third, ahead of lfEscapement, while LOGFONTA has it
        // after lfWeight.
        EXPECT_EQ(KeysOf("Font"),
                  (std::vector<std::string>{"lfHeight", "lfWidth", "lfItalic", "lfEscapement",
                                            "lfOrientation", "lfWeight", "lfUnderline", "lfStrikeOut",
                                            "lfCharSet", "lfOutPrecision", "lfClipPrecision",
                                            "lfQuality", "lfPitchAndFamily", "lfFaceName"}));
        EXPECT_EQ(StoredInt("Font", "lfHeight"), -18);
        EXPECT_EQ(StoredInt("Font", "lfEscapement"), 3);
        EXPECT_EQ(StoredInt("Font", "lfCharSet"), 128);
        // FIXED_PITCH (1) combined with FF_MODERN (48) gives 49. The flags are stored as one
        // decimal number.
        EXPECT_EQ(StoredInt("Font", "lfPitchAndFamily"), 49);
        EXPECT_EQ(platform::GetPrivateProfileStringA("Font", "lfFaceName", "", SettingsFile()), "IPAGothic");

        // Cancelled: the dialog started from the chosen font, and nothing changes.
        std::string before = ReadSettings();
        // Keeps the address to show that a cancelled dialog leaves the same CFont object in place.
        // Comparing the fonts' values would not notice a replacement by an equal one.
        const CFont* treeFont = w.m_treeFont.get();
        Choose(w, ID_OPTIONS_FONT);
        ASSERT_EQ(m_seam.fontDialogs.size(), 2u);
        EXPECT_EQ(m_seam.fontDialogs[1], chosen);
        EXPECT_EQ(w.m_treeFont.get(), treeFont);
        EXPECT_EQ(ReadSettings(), before);
    });
}

TEST_F(CommandsTest, CancelledFontDialogChangesNothingAndStoresNothing)
{
    m_seam.fontAnswers.push_back(std::nullopt);
    Run([&](CMainDialog& w) {
        int width = w.m_buttonWidth;
        Choose(w, ID_OPTIONS_FONT);
        EXPECT_EQ(m_seam.fontDialogs.size(), 1u);
        // No font is stored in the fresh settings file and none was accepted, so both pointers
        // stay null. Code that uses them has to allow for that.
        EXPECT_FALSE(w.m_treeFont);
        EXPECT_FALSE(w.m_controlFont);
        EXPECT_EQ(w.m_buttonWidth, width);
        EXPECT_EQ(StoredInt("Font", "lfHeight"), -12345);
    });
}

TEST_F(CommandsTest, NetworkDriveConnectedAsTheOnlyNewDriveIsAppendedWithItsRecord)
{
    auto share = tarnwell::test::Sandbox::MakeDir("share");
    // The answer is the directory that the scripted dialog connects as a drive. It must be queued
    // before the command runs.
    m_seam.connectionAnswers.push_back(share.string());
    Run([&](CMainDialog& w) {
        ASSERT_EQ(TopLevel(w).size(), 1u);
        Choose(w, ID_OPTIONS_NETWORK_DRIVE);
        EXPECT_EQ(m_seam.connectionDialogs, 1);
        auto items = TopLevel(w);
        ASSERT_EQ(items.size(), 2u);
        CDirNode* node = NodeOf(w, items[1]);
        ASSERT_TRUE(node);
        // The lowest free letter from C: up (A: and B: are the floppies), after C: at the end.
        EXPECT_EQ(node->GetPath(), "D:\\");
        CDriveInfo* record = GetDriveRecord('D');
        ASSERT_TRUE(record);
        EXPECT_GT(record->GetTotalBytes(), 0u);
        EXPECT_EQ(w.m_tree.GetItemText(items[1]), node->FormatLabel());
        // rfind with start position 0 can match only at the beginning, so this tests that the
        // label starts with "D:".
        EXPECT_EQ(w.m_tree.GetItemText(items[1]).rfind("D:", 0), 0u);
        // Bit n stands for the letter 'A' + n: bit 2 is C and bit 3 is D.
        EXPECT_EQ(w.m_driveMask, 0b1100u);
    });
}

TEST_F(CommandsTest, ANewDriveIsAppendedAfterTheShownDrivesNotInLetterOrder)
{
    auto driveF = tarnwell::test::Sandbox::MakeDir("driveF");
    // The list maps letters to directories and must be set before Run, since the window lists its
    // drives during initialisation. D is left free, so the new connection receives a letter below
    // the F that is already shown.
    platform::ConfigureDrivesFromList("C=" + platform::NativeRoot('C') + ";F=" + driveF.string());
    m_seam.connectionAnswers.push_back(tarnwell::test::Sandbox::MakeDir("share").string());
    Run([&](CMainDialog& w) {
        ASSERT_EQ(TopLevel(w).size(), 2u);
        Choose(w, ID_OPTIONS_NETWORK_DRIVE);
        auto items = TopLevel(w);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(NodeOf(w, items[1])->GetPath(), "F:\\");
        EXPECT_EQ(NodeOf(w, items[2])->GetPath(), "D:\\");
    });
}

TEST_F(CommandsTest, TwoNewDrivesAtOnceAddOnlyTheLowestAndRecordBothAsKnown)
{
    auto first = tarnwell::test::Sandbox::MakeDir("first");
    auto second = tarnwell::test::Sandbox::MakeDir("second");
    m_seam.connectionAnswers.push_back(second.string());
    Run([&](CMainDialog& w) {
        // D was connected meanwhile by other means; the dialog connects E.
        ASSERT_EQ(platform::ConnectDrive(first.string()), 'D');
        // The window last saw only C, so after the dialog both D and E count as new. The command
        // shows the lowest new letter, which here is not the drive the dialog connected.
        Choose(w, ID_OPTIONS_NETWORK_DRIVE);
        auto items = TopLevel(w);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(NodeOf(w, items[1])->GetPath(), "D:\\");
        // Bits 2, 3 and 4 are C, D and E. E is recorded although it has no item, so later commands
        // no longer see it as new.
        EXPECT_EQ(w.m_driveMask, 0b11100u);
        // A cancelled dialog adds nothing, the unshown E stays unshown.
        Choose(w, ID_OPTIONS_NETWORK_DRIVE);
        EXPECT_EQ(TopLevel(w).size(), 2u);
    });
}

TEST_F(CommandsTest, CompressEntryNeedsALiveSelectedNodeAndAnItemInItsSlot)
{
    auto noLibrary = tarnwell::test::Sandbox::MakeDir("nolib");
    // Points the library search at an empty directory, so that the run started below ends with a
    // message box instead of compressing anything.
    platform::SetLibrarySearchDirsForTest({noLibrary.string()});
    Run([&](CMainDialog& w) {
        // No selection.
        Choose(w, ID_COMPRESS_FIRST);
        EXPECT_EQ(m_seam.MessageBoxesSnapshot().size(), 0u);

        // An empty slot.
        HTREEITEM drive = w.m_tree.GetRootItem();
        w.m_tree.SelectItem(drive);
        // Makes sure the selection has arrived in m_selection. Otherwise the next check could pass
        // for lack of a selection and say nothing about the empty slot.
        ASSERT_EQ(w.m_selection.itemNew.hItem, drive);
        // Slots are 16 ids apart, so this is slot 29: 4096 + 464 = 4560. The + 3 further down
        // stays within slot 0.
        Choose(w, ID_COMPRESS_FIRST + 16 * 29);
        EXPECT_EQ(m_seam.MessageBoxesSnapshot().size(), 0u);

        // Slot 0 with the drive selected starts a run, which finds no archiver library.
        Choose(w, ID_COMPRESS_FIRST + 3);
        // Waits for both conditions, since the message box may appear while the run is still
        // counted. UI events are processed meanwhile so that the window can go on working. The
        // limit of 500 rounds turns a run that never ends into a failed check.
        for (int i = 0; i < 500 && (w.m_runningCompressions.load() > 0 ||
                                    m_seam.MessageBoxesSnapshot().empty()); ++i)
            framework::ProcessUiEvents(10);
        EXPECT_EQ(m_seam.MessageBoxesSnapshot().size(), 1u);
        EXPECT_EQ(w.m_runningCompressions.load(), 0);
    });
    // TearDown does not reset the search directories, so without this line later tests would look
    // in the empty directory too.
    platform::SetLibrarySearchDirsForTest({});
}

TEST_F(CommandsTest, HelpButtonAndF1OpenTheDocumentButShiftF1DoesNot)
{
    // The help document relative to a current directory on drive C.
    std::filesystem::path root = platform::NativeRoot('C');
    std::filesystem::create_directories(root / "help");
    std::ofstream(root / "help" / "index.htm") << "<html></html>";
    // The help path is resolved against the current directory. TearDown goes back to the directory
    // that SetUp remembered.
    std::filesystem::current_path(root);
    std::vector<std::string> opened;
    platform::SetShellOpenHookForTest([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    // Sends the key to the widget with the focus, as a real key press would arrive, or to the
    // window itself if nothing has the focus. The events processed at the end give a deferred
    // reaction time to happen before the caller counts.
    auto press = [](CMainDialog& w, Qt::KeyboardModifiers modifiers) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w.Widget();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_F1, modifiers);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_F1, modifiers);
        QApplication::sendEvent(target, &up);
        framework::ProcessUiEvents(20);
    };
    Run([&](CMainDialog& w) {
        w.GetDlgItem(IDC_HELPBUTTON)->Click();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(std::filesystem::path(opened[0]), root / "help" / "index.htm");

        press(w, Qt::NoModifier);
        EXPECT_EQ(opened.size(), 2u);
        for (Qt::KeyboardModifiers m : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
            press(w, m);
        // Still two, one from the button and one from plain F1: Shift, Ctrl and Alt each keep F1
        // from opening the help.
        EXPECT_EQ(opened.size(), 2u);
    });
}

TEST_F(CommandsTest, MissingHelpDocumentOpensNothingAndShowsNothing)
{
    std::filesystem::current_path(platform::NativeRoot('C'));
    // The test before may have left its document on drive C. Removing the directory keeps the
    // result independent of the order in which the tests run.
    std::filesystem::remove_all(std::filesystem::path(platform::NativeRoot('C')) / "help");
    int opened = 0;
    platform::SetShellOpenHookForTest([&](const std::string&) { return ++opened, true; });
    Run([&](CMainDialog& w) {
        w.GetDlgItem(IDC_HELPBUTTON)->Click();
        EXPECT_EQ(opened, 0);
        EXPECT_TRUE(m_seam.MessageBoxesSnapshot().empty());
    });
}

}  // namespace
