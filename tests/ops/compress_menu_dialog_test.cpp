// The compress menu editor on a table of its own: what reaches the entries and when, and
// the list and the table kept in step through adds, deletes and moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dirsel/dir_select_dialog.h"
#include "ops/compress_menu_dialog.h"
#include "platform/drives_internal.h"
#include "res/dialog_templates.h"
#include "tests/dirsel/dialog_driver.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;
using dialog_test::Script;
using dialog_test::TypeKeys;

namespace {

using D = CCompressMenuDialog;

// Holds the table that the dialog edits in place, and owns whatever items are in it once the
// dialog has ended, including those the dialog has added.
class CompressMenuDialogTest : public ::testing::Test {
protected:
    // Clears each slot after deleting its item, so it can run twice. One test calls it between two
    // rounds, and the framework calls it again at the end.
    void TearDown() override
    {
        for (CCompressItem*& item : m_items) {
            delete item;
            item = nullptr;
        }
    }

    // n entries "E<i>" with destination "D<i>" and source "S<i>".
    void Fill(int n)
    {
        // Writes over the slots without freeing them, so they have to be empty before the call.
        for (int i = 0; i < n; ++i) {
            m_items[i] = new CCompressItem("E" + std::to_string(i), "D" + std::to_string(i), 0);
            m_items[i]->SetSource("S" + std::to_string(i));
        }
    }

    // Queues the body first, since DoModal does not return until the dialog is closed; the body
    // runs while it is open. A body returns the button that ends the dialog, or 0 when it has
    // already pressed one itself.
    INT_PTR Run(std::function<int(D&)> body)
    {
        // The dialog works on m_items itself, not on a copy, so bodies can look into the table
        // while the dialog is open.
        D dialog(m_items, 30, nullptr);
        Script<D>(m_seam, res::IDD_COMPRESSMENU, std::move(body));
        return dialog.DoModal();
    }

    static std::vector<std::string> ListTexts(D& d)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < d.m_list.GetCount(); ++i)
            texts.push_back(d.m_list.GetText(i));
        return texts;
    }
    static std::string Box(D& d, int id) { return d.GetDlgItem(id)->GetWindowText(); }
    static void Press(D& d, int id) { d.GetDlgItem(id)->Click(); }

    // List entry i and slot i hold the same item, and the slots after the list are empty.
    void ExpectInStep(D& d)
    {
        // Takes the length from the list and checks the table against it in both directions. It
        // compares pointers as well as texts, because two items with the same description could
        // otherwise stand in each other's slot.
        int n = d.m_list.GetCount();
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(d.m_list.GetItemDataPtr(i), m_items[i]) << i;
            // Ends the helper at an empty slot, before the next check reads through it.
            ASSERT_TRUE(m_items[i]);
            EXPECT_EQ(d.m_list.GetText(i), m_items[i]->GetDescription()) << i;
        }
        for (int i = n; i < 30; ++i)
            EXPECT_FALSE(m_items[i]) << i;
    }

    // All slots start as null, which is how the table marks its free places.
    CCompressItem* m_items[30] = {};
    ScriptedSeam m_seam;
};

TEST_F(CompressMenuDialogTest, EveryLoadedEntryShowsItsFieldsAndUndefinedCondition)
{
    Fill(3);
    m_items[1]->UnpackItemType(CCompressItem::kMoveAfterCompress | CCompressItem::kHideFromMenu);
    m_items[2]->UnpackItemType(CCompressItem::kIncludeDirName | CCompressItem::kNoCompress);
    Run([&](D& d) {
        EXPECT_EQ(ListTexts(d), (std::vector<std::string>{"E0", "E1", "E2"}));
        ExpectInStep(d);
        EXPECT_EQ(d.m_current, 0);
        EXPECT_EQ(d.m_list.GetCurSel(), 0);
        // What the two calls above should give: entry 1 has move and hide, entry 2 has include and
        // no-compress, and entry 0 has none.
        struct Expect { int move, include, noCompress, hide; } flags[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}};
        // Coming back to 0 after entries with flags set shows that loading also clears check
        // values and does not just set them.
        for (int i : {0, 1, 2, 0}) {
            d.m_list.SelectByUser(i);
            EXPECT_EQ(Box(d, D::kDescriptionEdit), "E" + std::to_string(i));
            EXPECT_EQ(Box(d, D::kDestinationEdit), "D" + std::to_string(i));
            EXPECT_EQ(Box(d, D::kSourceEdit), "S" + std::to_string(i));
            EXPECT_EQ(Box(d, D::kConditionEdit), "未定義");
            EXPECT_EQ(d.m_move, flags[i].move);
            EXPECT_EQ(d.m_includeDirName, flags[i].include);
            EXPECT_EQ(d.m_noCompress, flags[i].noCompress);
            EXPECT_EQ(d.m_hideFromMenu, flags[i].hide);
        }
        // The condition box and "don't compress" stay disabled, the buttons enabled.
        EXPECT_FALSE(d.GetDlgItem(D::kConditionEdit)->IsWindowEnabled());
        EXPECT_FALSE(d.GetDlgItem(D::kNoCompressCheck)->IsWindowEnabled());
        for (int id : {D::kAddButton, D::kDeleteButton, D::kUpButton, D::kDownButton, D::kDefaultButton,
                       D::kBrowseSourceButton, D::kBrowseDestinationButton, IDOK, IDCANCEL})
            EXPECT_TRUE(d.GetDlgItem(id)->IsWindowEnabled()) << id;
        return IDCANCEL;
    });
}

TEST_F(CompressMenuDialogTest, EmptyTableShowsNothingAndTypingStoresNothing)
{
    Run([&](D& d) {
        EXPECT_EQ(d.m_list.GetCount(), 0);
        // -1 stands for no current entry.
        EXPECT_EQ(d.m_current, -1);
        EXPECT_EQ(Box(d, D::kConditionEdit), "");
        // Typing stores into the current entry and the buttons act on it, so without one they must
        // all leave the table alone.
        TypeKeys(d.GetDlgItem(D::kDescriptionEdit), "ab");
        Press(d, D::kDeleteButton);
        Press(d, D::kUpButton);
        Press(d, D::kDownButton);
        EXPECT_EQ(d.m_list.GetCount(), 0);
        Press(d, IDOK);
        return 0;
    });
    // OK stores the current entry too; with none it must not create one.
    EXPECT_FALSE(m_items[0]);
}

TEST_F(CompressMenuDialogTest, DownMovesTheCurrentEntryToTheEndAndUpOnTheFirstDoesNothing)
{
    Fill(3);
    // The pointer is kept to show that the moves carry the item itself from slot to slot and make
    // no copy.
    CCompressItem* e0 = m_items[0];
    Run([&](D& d) {
        Press(d, D::kUpButton);
        EXPECT_EQ(ListTexts(d), (std::vector<std::string>{"E0", "E1", "E2"}));
        EXPECT_EQ(d.m_current, 0);

        // E0 moves one place down per press. The third press finds it at the end already, so the
        // last two rows are the same.
        const std::vector<std::string> after[] = {{"E1", "E0", "E2"}, {"E1", "E2", "E0"}, {"E1", "E2", "E0"}};
        const int current[] = {1, 2, 2};
        for (int step = 0; step < 3; ++step) {
            Press(d, D::kDownButton);
            EXPECT_EQ(ListTexts(d), after[step]) << step;
            EXPECT_EQ(d.m_current, current[step]);
            EXPECT_EQ(d.m_list.GetCurSel(), current[step]);
            // The current index follows the entry, not the position: after the first press slot 1
            // holds E0 and m_current is 1.
            EXPECT_EQ(m_items[current[step]], e0);
            ExpectInStep(d);
        }
        // Nothing was stored or loaded on the way: the boxes still show the moved entry.
        EXPECT_EQ(Box(d, D::kDescriptionEdit), "E0");
        Press(d, D::kUpButton);
        EXPECT_EQ(ListTexts(d), (std::vector<std::string>{"E1", "E0", "E2"}));
        EXPECT_EQ(d.m_current, 1);
        ExpectInStep(d);
        return IDCANCEL;
    });
}

// The arguments are the first entry, the target and the length of the run. The results seen here
// are -1 for an index outside the list, 1 when source and target are the same, 0 after a move, and
// 2 after a move whose run had to be shortened.
TEST_F(CompressMenuDialogTest, MoveEntriesRangeAndCountRules)
{
    Fill(4);
    Run([&](D& d) {
        EXPECT_EQ(d.MoveEntries(-1, 0, 1), -1);
        // With four entries the last valid index is 3.
        EXPECT_EQ(d.MoveEntries(0, 4, 1), -1);
        EXPECT_EQ(d.MoveEntries(2, 2, 1), 1);
        EXPECT_EQ(ListTexts(d), (std::vector<std::string>{"E0", "E1", "E2", "E3"}));
        EXPECT_EQ(d.MoveEntries(3, 0, 1), 0);
        EXPECT_EQ(ListTexts(d), (std::vector<std::string>{"E3", "E0", "E1", "E2"}));
        // The target counts in the list without the run. Taking E3 and E0 out of E3, E0, E1, E2
        // leaves E1, E2; putting them back at index 1 gives E1, E3, E0, E2.
        EXPECT_EQ(d.MoveEntries(0, 1, 2), 0);
        EXPECT_EQ(ListTexts(d), (std::vector<std::string>{"E1", "E3", "E0", "E2"}));
        // One entry is left from index 3 on, so the five become one: E2 is taken out and goes back
        // in at index 1.
        EXPECT_EQ(d.MoveEntries(3, 1, 5), 2);   // the run is cut at the end
        EXPECT_EQ(ListTexts(d), (std::vector<std::string>{"E1", "E2", "E3", "E0"}));
        ExpectInStep(d);
        return IDCANCEL;
    });
}

TEST_F(CompressMenuDialogTest, AddAppendsTheDefaultEntryWithoutChangingTheCurrentOne)
{
    Fill(2);
    Run([&](D& d) {
        // Sets the box without a keystroke in the description, so the text is not in the item yet.
        // It serves to show whether adding reloads or stores the current entry.
        d.GetDlgItem(D::kSourceEdit)->SetWindowText("typed");
        Press(d, D::kAddButton);
        EXPECT_EQ(ListTexts(d), (std::vector<std::string>{"E0", "E1", D::kAddedDescription}));
        ExpectInStep(d);
        EXPECT_EQ(d.m_current, 0);
        EXPECT_EQ(d.m_list.GetCurSel(), 0);
        EXPECT_EQ(Box(d, D::kDescriptionEdit), "E0");
        // Still there: adding did not load the boxes again. The item takes this text when another
        // entry is selected below.
        EXPECT_EQ(Box(d, D::kSourceEdit), "typed");

        d.m_list.SelectByUser(2);
        // The values a newly added entry starts with; "don't compress" is the one flag set.
        EXPECT_EQ(Box(d, D::kDestinationEdit), "A:\\");
        EXPECT_EQ(Box(d, D::kSourceEdit), ".");
        EXPECT_EQ(d.m_noCompress, 1);
        EXPECT_EQ(d.m_move + d.m_includeDirName + d.m_hideFromMenu, 0);
        return IDCANCEL;
    });
    // Cancel undoes nothing: the entry stays for the main window to save.
    ASSERT_TRUE(m_items[2]);
    EXPECT_EQ(m_items[2]->GetDescription(), D::kAddedDescription);
    // The flags packed back into one number: just the no-compress bit, so the other three stayed
    // off in the item as well.
    EXPECT_EQ(m_items[2]->PackItemType(), CCompressItem::kNoCompress);
    EXPECT_EQ(m_items[0]->GetSource(), "typed");   // stored when entry 2 was selected
}

TEST_F(CompressMenuDialogTest, AddWithEverySlotTakenDoesNothing)
{
    // As many items as the table has slots, so there is no place left to append to.
    Fill(30);
    Run([&](D& d) {
        Press(d, D::kAddButton);
        EXPECT_EQ(d.m_list.GetCount(), 30);
        ExpectInStep(d);
        return IDCANCEL;
    });
}

TEST_F(CompressMenuDialogTest, EveryKeystrokeInTheDescriptionStoresAndRelabels)
{
    Fill(2);
    Run([&](D& d) {
        // A click on the check box alone stores nothing; the first keystroke below carries it into
        // the item.
        d.GetDlgItem(D::kMoveCheck)->Click();
        CWnd* box = d.GetDlgItem(D::kDescriptionEdit);
        const char* expected[] = {"E0x", "E0xy", "E0xyz"};
        for (int i = 0; i < 3; ++i) {
            // One character at a time, so the label and the item can be checked after each. Typing
            // appends: "E0" becomes "E0x", then "E0xy".
            TypeKeys(box, std::string(1, "xyz"[i]));
            EXPECT_EQ(d.m_list.GetText(0), expected[i]);
            EXPECT_EQ(m_items[0]->GetDescription(), expected[i]);
            // Changing the label of a list entry must not cost it its selection.
            EXPECT_EQ(d.m_list.GetCurSel(), 0);
        }
        EXPECT_EQ(d.m_list.GetText(1), "E1");
        // The keystroke stored the other fields too.
        EXPECT_EQ(m_items[0]->moveAfterCompress, 1);
        ExpectInStep(d);
        return IDCANCEL;
    });
}

TEST_F(CompressMenuDialogTest, SelectingAnotherEntryStoresTypingReselectingTheCurrentReloads)
{
    Fill(2);
    Run([&](D& d) {
        d.GetDlgItem(D::kSourceEdit)->SetWindowText("X:\\new\\");
        d.GetDlgItem(D::kHideFromMenuCheck)->Click();
        d.m_list.SelectByUser(1);
        // Moving to entry 1 stores the boxes into entry 0 first and then loads entry 1. In the
        // other order entry 0 would get entry 1's texts.
        EXPECT_EQ(m_items[0]->GetSource(), "X:\\new\\");
        EXPECT_EQ(m_items[0]->hideFromMenu, 1);
        EXPECT_EQ(Box(d, D::kSourceEdit), "S1");
        EXPECT_EQ(d.m_current, 1);

        d.GetDlgItem(D::kSourceEdit)->SetWindowText("thrown away");
        // Selecting the entry that is already current loads it without storing, so the text in the
        // box is lost and the item keeps "S1".
        d.m_list.SelectByUser(1);
        EXPECT_EQ(Box(d, D::kSourceEdit), "S1");
        EXPECT_EQ(m_items[1]->GetSource(), "S1");
        return IDCANCEL;
    });
}

TEST_F(CompressMenuDialogTest, DefaultButtonShowsTheExampleWhichOnlyOkStores)
{
    // Both ways out start from the same steps, so any difference in the stored description comes
    // from the button.
    for (int button : {IDCANCEL, IDOK}) {
        Fill(1);
        Run([&](D& d) {
            d.GetDlgItem(D::kSourceEdit)->SetWindowText("typed");
            Press(d, D::kDefaultButton);
            EXPECT_EQ(Box(d, D::kDescriptionEdit), D::kExampleDescription);
            // "typed" had not been taken when the button was pressed, so showing the example puts
            // the older value back into this box.
            EXPECT_EQ(Box(d, D::kSourceEdit), "S0");   // the last taken value
            // The list keeps the old label because nothing has been stored yet.
            EXPECT_EQ(d.m_list.GetText(0), "E0");
            Press(d, button);
            return 0;
        });
        EXPECT_EQ(m_items[0]->GetDescription(), button == IDOK ? D::kExampleDescription : "E0") << button;
        EXPECT_EQ(m_items[0]->GetSource(), "S0");
        // Frees the item and empties its slot, so that Fill can use it in the next round.
        TearDown();
    }
}

TEST_F(CompressMenuDialogTest, DeleteMovesTheCurrentEntryOutAndTheOneAboveBecomesCurrent)
{
    Fill(4);
    CCompressItem* e3 = m_items[3];
    Run([&](D& d) {
        d.m_list.SelectByUser(2);
        Press(d, D::kDeleteButton);
        EXPECT_EQ(ListTexts(d), (std::vector<std::string>{"E0", "E1", "E3"}));
        // The entries behind the deleted one move up a slot, leaving no gap: the item from slot 3
        // is now in slot 2.
        EXPECT_EQ(m_items[2], e3);
        ExpectInStep(d);
        EXPECT_EQ(d.m_current, 1);
        EXPECT_EQ(d.m_list.GetCurSel(), 1);
        EXPECT_EQ(Box(d, D::kDescriptionEdit), "E1");

        d.m_list.SelectByUser(0);
        Press(d, D::kDeleteButton);
        EXPECT_EQ(ListTexts(d), (std::vector<std::string>{"E1", "E3"}));
        ExpectInStep(d);
        // The first entry has none above it, so there is no current entry now, although the list
        // still holds two.
        EXPECT_EQ(d.m_current, -1);
        EXPECT_EQ(Box(d, D::kDescriptionEdit), "E0");   // the boxes keep their text

        // Without a current entry nothing needs one.
        for (int id : {D::kDeleteButton, D::kUpButton, D::kDownButton})
            Press(d, id);
        TypeKeys(d.GetDlgItem(D::kDescriptionEdit), "q");
        EXPECT_EQ(ListTexts(d), (std::vector<std::string>{"E1", "E3"}));
        ExpectInStep(d);
        Press(d, IDOK);
        return 0;
    });
    // With no current entry OK stored nothing; otherwise this slot would have taken the text left
    // in the box.
    EXPECT_EQ(m_items[0]->GetDescription(), "E1");
}

TEST_F(CompressMenuDialogTest, OkStoresTheCurrentEntry)
{
    Fill(2);
    Run([&](D& d) {
        d.m_list.SelectByUser(1);
        d.GetDlgItem(D::kDestinationEdit)->SetWindowText("B:\\");
        d.GetDlgItem(D::kIncludeDirNameCheck)->Click();
        Press(d, IDOK);
        return 0;
    });
    EXPECT_EQ(m_items[1]->GetDestination(), "B:\\");
    EXPECT_EQ(m_items[1]->includeDirName, 1);
    // OK writes to the current entry alone; the other one keeps its destination.
    EXPECT_EQ(m_items[0]->GetDestination(), "D0");
}

// Adds a drive C made from a sandbox directory, so the directory chooser has a tree with known
// contents.
class CompressMenuBrowseTest : public CompressMenuDialogTest {
protected:
    void SetUp() override
    {
        m_drive = tarnwell::test::Sandbox::MakeDir("browse");
        fs::create_directories(m_drive / "Work");
        platform::ConfigureDrivesFromList("C=" + m_drive.string());
        // The current directory belongs to the whole process, and a test here changes it, so the
        // old one is kept for TearDown.
        m_oldCwd = fs::current_path();
    }
    // Leaves the directory and the drive list as other tests expect them, then lets the base class
    // free the items.
    void TearDown() override
    {
        fs::current_path(m_oldCwd);
        platform::ResetDrivesForTest();
        CompressMenuDialogTest::TearDown();
    }
    fs::path m_drive, m_oldCwd;
};

TEST_F(CompressMenuBrowseTest, CancelledChooserGivesTheItemSelectedForTheStartDirectory)
{
    Fill(1);
    // Set before the dialog opens, which takes its start directory from here. As the directory
    // lies on the configured drive, it appears as C:\Work.
    fs::current_path(m_drive / "Work");
    std::string caption, startPath;
    // Queued before the editor runs, because the chooser opens from inside the editor's body.
    // Caption and path are copied out, since the chooser is gone when they are checked.
    Script<CDirSelectDialog>(m_seam, res::IDD_DIRSELECT, [&](CDirSelectDialog& c) {
        caption = c.GetWindowText();
        startPath = c.m_initialPath;
        return IDCANCEL;
    });
    Run([&](D& d) {
        EXPECT_EQ(d.m_startDir, "C:\\Work");
        d.GetDlgItem(D::kSourceEdit)->SetWindowText("untaken");
        Press(d, D::kBrowseDestinationButton);
        // Cancel in the chooser does not mean no result: the item selected for the start directory
        // is taken, with a backslash added at the end.
        EXPECT_EQ(Box(d, D::kDestinationEdit), "C:\\Work\\");
        // Filling in the destination shows the last taken values again, so the untaken text in the
        // other box is dropped.
        EXPECT_EQ(Box(d, D::kSourceEdit), "S0");
        Press(d, IDOK);
        return 0;
    });
    EXPECT_EQ(caption, "保存先のディレクトリ");
    EXPECT_EQ(startPath, "C:\\Work");
    EXPECT_EQ(m_items[0]->GetDestination(), "C:\\Work\\");
}

TEST_F(CompressMenuBrowseTest, ChooserWithoutAnyItemLeavesTheFieldAsItWas)
{
    Fill(1);
    // Replaces the list from SetUp before the dialog opens.
    platform::ConfigureDrivesFromList("");   // no drive at all: nothing to select
    std::string caption;
    Script<CDirSelectDialog>(m_seam, res::IDD_DIRSELECT, [&](CDirSelectDialog& c) {
        caption = c.GetWindowText();
        EXPECT_FALSE(c.m_tree.GetRootItem());
        return IDCANCEL;
    });
    Run([&](D& d) {
        Press(d, D::kBrowseSourceButton);
        // With no selected item there is no path to take, so the field keeps its value instead of
        // becoming empty.
        EXPECT_EQ(Box(d, D::kSourceEdit), "S0");
        return IDCANCEL;
    });
    // The caption tells the two browse buttons apart: this one names the source, the one in the
    // other test the destination.
    EXPECT_EQ(caption, "保存元のディレクトリ");
}

}  // namespace
