// The 削除 button on a shown main window: confirmation, the deletion, and what becomes of the
// selected item, with scripted message-box answers.
#include <QCloseEvent>
#include <QCoreApplication>

#include "framework/progress_window.h"
#include "ops/deletion_progress.h"
#include "ops/tree_deleter.h"
#include "platform/file_ops_internal.h"
#include "tests/ops/ops_window.h"
#include "tests/support/code_page.h"

using namespace ops_test;
using tarnwell::test::WriteFile;

namespace {

// Drives the main window's delete handler from inside its modal run, then checks the recorded
// message boxes, the disk and the tree control. A typical test makes a directory in the sandbox,
// queues answers in m_seam with the confirmation's first, and hands Run a body that selects the
// directory's item and presses the button. The checks follow the call directly because the
// deletion has ended when the handler returns. Fault hooks play other programs or slow the run
// down; those that capture locals must be cleared before the locals go out of scope. The status
// text is tested without a window.
class DeleteButtonTest : public OpsWindowTest {
protected:
    // A directory item below drive C's item for fixture f, selected.
    HTREEITEM SelectFixture(CMainDialog& w, const DirFixture& f)
    {
        HTREEITEM drive = DriveItem(w, 'C');
        EXPECT_TRUE(drive);
        // A sibling first, so the selection has somewhere to go.
        AddDirItem(w, drive, "neighbour", "C:\\neighbour\\");
        // Strips the three characters of "C:\" and the closing backslash: "C:\cancel1\" has 11
        // characters, so substr(3, 7) gives "cancel1".
        std::string name = f.program.substr(3, f.program.size() - 4);
        HTREEITEM item = AddDirItem(w, drive, name, f.program);
        w.m_tree.SelectItem(item);
        // Reads the selection the dialog itself recorded, not the tree's, so this also shows that
        // the selection change reached it. A null node compares as "" and fails without a crash.
        EXPECT_EQ(SelectedNode(w) ? SelectedNode(w)->GetPath() : "", f.program);
        return item;
    }

    std::string Confirmation(const DirFixture& f) const
    {
        return "次のディレクトリを削除します\r\n" + f.program;
    }
};

}  // namespace

TEST_F(DeleteButtonTest, NoSelectionDoesNothing)
{
    Run([&](CMainDialog& w) {
        // A failed ASSERT leaves only this lambda; Run still closes the window.
        ASSERT_EQ(SelectedNode(w), nullptr);
        w.OnDeleteButton();
        EXPECT_TRUE(Boxes().empty());
    });
}

TEST_F(DeleteButtonTest, CancelDeletesNothing)
{
    DirFixture f = MakeDriveDir("cancel");
    WriteFile(f.native / "a.txt", 3);
    m_seam.messageBoxAnswers = {IDCANCEL};
    Run([&](CMainDialog& w) {
        HTREEITEM item = SelectFixture(w, f);
        w.GetDlgItem(IDC_DELETE)->Click();
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, Confirmation(f));
        EXPECT_EQ(boxes[0].type, MB_OKCANCEL | MB_ICONEXCLAMATION);
        EXPECT_EQ(boxes[0].caption, TheApp().AppName());
        EXPECT_TRUE(fs::exists(f.native / "a.txt"));
        // The item must still carry its node; for a removed item PathOfItem would return an empty
        // string.
        EXPECT_EQ(PathOfItem(w, item), f.program);
    });
}

TEST_F(DeleteButtonTest, ConfirmationIsInTheActiveCodePage)
{
    DirFixture f = MakeDriveDir("page");
    for (platform::CodePage page : {platform::CodePage::Utf8, platform::CodePage::Cp932}) {
        SCOPED_TRACE(tarnwell::test::CodePageName(page));
        // Has to outlive Run, since the confirmation is built while the window is up.
        tarnwell::test::CodePageScope scope(page);
        m_seam.messageBoxAnswers = {IDCANCEL};
        // m_seam lasts for the whole test, so without this the second pass would count the first
        // pass's box as well.
        m_seam.messageBoxes.clear();
        Run([&](CMainDialog& w) {
            SelectFixture(w, f);
            w.OnDeleteButton();
            auto boxes = Boxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(tarnwell::test::DecodedAsUtf8(boxes[0].text), Confirmation(f));
            // Under UTF-8 the raw bytes must match too, with no decoding step in between to hide a
            // difference.
            if (page == platform::CodePage::Utf8) {
                EXPECT_EQ(boxes[0].text, Confirmation(f));
            }
        });
    }
}

TEST_F(DeleteButtonTest, ConfirmedDeletionRemovesDirectoryAndItem)
{
    DirFixture f = MakeDriveDir("gone");
    WriteFile(f.native / "sub" / "deep" / "x.bin", 100);
    WriteFile(f.native / "ro.txt", 3);
    // Leaves the owner's read bit alone, so the file counts as read-only. The single box expected
    // below shows that it goes without a failure message.
    fs::permissions(f.native / "ro.txt", fs::perms::owner_read, fs::perm_options::replace);
    m_seam.messageBoxAnswers = {IDOK};
    Run([&](CMainDialog& w) {
        HTREEITEM item = SelectFixture(w, f);
        // Gives the selected item a child, so its removal has to cope with a subtree.
        AddDirItem(w, item, "sub", f.program + "sub\\");
        w.OnDeleteButton();
        EXPECT_EQ(Boxes().size(), 1u);
        EXPECT_FALSE(fs::exists(f.native));
        // A live item's data is its node pointer, so 0 can only mean that the handle no longer
        // names an item.
        EXPECT_EQ(w.m_tree.GetItemData(item), 0u);  // the item is gone
        ASSERT_NE(SelectedNode(w), nullptr);
        EXPECT_EQ(SelectedNode(w)->GetPath(), "C:\\neighbour\\");
    });
}

TEST_F(DeleteButtonTest, VanishedDirectoryGivesNoMessageAndLosesItsItem)
{
    // Gone outside the program; in the second row a directory whose name differs only in case
    // took its place, and the item's deletion must not reach it.
    for (bool namesake : {false, true}) {
        SCOPED_TRACE(namesake ? "a namesake in another case" : "gone");
        DirFixture f = MakeDriveDir("Vanished");
        // Lowers the first letter only: "Vanished4" becomes "vanished4". In the first row this
        // path is just computed and never created.
        const fs::path other = DriveC() / ("v" + f.native.filename().string().substr(1));
        Run([&](CMainDialog& w) {
            HTREEITEM item = SelectFixture(w, f);
            if (namesake) {
                fs::rename(f.native, other);
                WriteFile(other / "kept.txt", 3);
            } else {
                fs::remove(f.native);
            }
            m_seam.messageBoxAnswers = {IDOK};
            // The boxes are not cleared between rows, so the growth is compared: the second row
            // starts at 1 and must end at 2.
            const std::size_t before = Boxes().size();
            w.OnDeleteButton();
            EXPECT_EQ(Boxes().size(), before + 1);   // the confirmation alone
            EXPECT_EQ(w.m_tree.GetItemData(item), 0u);
        });
        // One check serves both rows: without a namesake the file never existed, with one it must
        // have survived the deletion.
        EXPECT_EQ(fs::exists(other / "kept.txt"), namesake);
    }
}

TEST_F(DeleteButtonTest, AbortKeepsTheItemIgnoreOnTheTopRemovesIt)
{
    // The first answer goes to the confirmation, and each later one to a failure message. Ignoring
    // everything takes four: the confirmation, held.txt, then sub and the top directory, neither
    // of which can be removed while held.txt is there.
    struct Case {
        const char* what;
        std::deque<int> answers;
        bool itemStays;
    } const cases[] = {
        {"abort on the file", {IDOK, IDABORT}, true},
        {"ignore everything", {IDOK, IDIGNORE, IDIGNORE, IDIGNORE}, false},
        {"ignore the file, abort the subdirectory", {IDOK, IDIGNORE, IDABORT}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirFixture f = MakeDriveDir("answers");
        WriteFile(f.native / "sub" / "held.txt", 3);
        // Fails every attempt on held.txt, whereas 0 lets an operation go ahead, so the
        // directories above it can never become empty.
        platform::SetFileOpFaultHookForTest([](std::string_view op, std::string_view name) {
            return op == "DeleteFileAt" && name == "held.txt" ? EBUSY : 0;
        });
        m_seam.messageBoxes.clear();
        m_seam.messageBoxAnswers = c.answers;
        Run([&](CMainDialog& w) {
            HTREEITEM item = SelectFixture(w, f);
            w.OnDeleteButton();
            auto boxes = Boxes();
            ASSERT_EQ(boxes.size(), c.answers.size());
            EXPECT_EQ(boxes[1].text, CTreeDeleter::FileMessage(f.program + "sub\\held.txt"));
            EXPECT_EQ(boxes[1].type, MB_ABORTRETRYIGNORE);  // no icon
            // The item follows the answers and not the disk: after ignoring everything it goes
            // although held.txt and its directories are still there.
            EXPECT_EQ(w.m_tree.GetItemData(item) != 0, c.itemStays);
            EXPECT_TRUE(fs::exists(f.native / "sub" / "held.txt"));
        });
        platform::SetFileOpFaultHookForTest({});
    }
}

// The subdirectory is moved away by another program as its file's message comes up: after
// Ignore nothing more goes there, and the user hears of it once.
TEST_F(DeleteButtonTest, ASubdirectoryMovedAwayMeanwhileIsLeftAloneAndToldOnce)
{
    DirFixture f = MakeDriveDir("victim");
    DirFixture keep = MakeDriveDir("keep");
    WriteFile(f.native / "sub" / "held.txt", 3);
    WriteFile(f.native / "sub" / "other.txt", 3);
    WriteFile(f.native / "sub" / "deeper" / "d.txt", 3);
    WriteFile(f.native / "top.txt", 3);
    // Lies beside the deleted tree, not in it, so that whatever disappears from here was reached
    // through the moved directory.
    const fs::path movedTo = keep.native / "sub";
    platform::SetFileOpFaultHookForTest([&](std::string_view op, std::string_view name) {
        if (op != "DeleteFileAt" || name != "held.txt")
            return 0;
        // The move happens once; on a further attempt at held.txt, sub would no longer be there to
        // rename.
        if (!fs::exists(movedTo)) {
            fs::rename(f.native / "sub", movedTo);
            WriteFile(movedTo / "written later.txt", 3);
        }
        // Failing after the move brings up the file's message at a moment when sub is already at
        // its new place.
        return EBUSY;
    });
    // Two answers for three boxes: the last one is a plain notice with only an OK button, so it
    // offers no choice to script.
    m_seam.messageBoxAnswers = {IDOK, IDIGNORE};
    Run([&](CMainDialog& w) {
        HTREEITEM item = SelectFixture(w, f);
        w.OnDeleteButton();
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[1].text, CTreeDeleter::FileMessage(f.program + "sub\\held.txt"));
        EXPECT_EQ(boxes[2].text, CTreeDeleter::MovedAwayMessage({f.program + "sub\\"}));
        EXPECT_EQ(boxes[2].type, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_EQ(w.m_tree.GetItemData(item), 0u);  // its directory is gone from its place
    });
    platform::SetFileOpFaultHookForTest({});
    EXPECT_FALSE(fs::exists(f.native));
    // Only these two have a fate that does not depend on listing order; other.txt and deeper may
    // have been deleted before held.txt was reached.
    for (const char* rel : {"held.txt", "written later.txt"})
        EXPECT_TRUE(fs::exists(movedTo / rel)) << rel;
}

TEST_F(DeleteButtonTest, LongRunShowsItsProgressOverABlockedMainWindow)
{
    DirFixture f = MakeDriveDir("long");
    for (int i = 0; i < 1000; ++i)
        WriteFile(f.native / ("f" + std::to_string(i)), 1);
    m_seam.messageBoxAnswers = {IDOK, IDRETRY};
    Run([&](CMainDialog& w) {
        SelectFixture(w, f);
        const std::string caption = w.GetWindowText();
        int calls = 0;
        std::vector<std::string> texts;
        CProgressWindow* shownWindow = nullptr;
        bool enabledWhileShown = false;
        bool closeBoxRefused = false;
        size_t boxesAfterClick = 0;
        platform::SetFileOpFaultHookForTest([&](std::string_view op, std::string_view) {
            if (op != "DeleteFileAt")
                return 0;
            // A millisecond per file makes the run last about a second.
            platform::Sleep(1);
            CProgressWindow* progress = CProgressWindow::Active();
            if (progress && progress->IsShown()) {
                shownWindow = progress;
                // Latches, so a single moment with the main window enabled is enough to fail the
                // check after the run.
                enabledWhileShown = enabledWhileShown || w.IsWindowEnabled();
                // Stores a text only when it differs from the last one, which makes front() the
                // first text shown and back() the latest.
                if (texts.empty() || texts.back() != progress->ShownText())
                    texts.push_back(progress->ShownText());
                if (!closeBoxRefused) {
                    // The delete button and the close box start nothing meanwhile; a close
                    // that got through would answer that a compression is running.
                    w.m_runningCompressions.store(1);
                    QCloseEvent close;
                    QCoreApplication::sendEvent(w.Widget(), &close);
                    // sendEvent has handled the close by the time it returns, so the count can
                    // drop again. Left at 1, it would keep Run's WaitForCompressions looping for
                    // all of its 6000 rounds.
                    w.m_runningCompressions.store(0);
                    w.GetDlgItem(IDC_DELETE)->Click();
                    boxesAfterClick = Boxes().size();
                    closeBoxRefused = true;
                }
            }
            // The 900th attempt fails, by which time at least 900 ms have been slept and the
            // progress window should be up. Retry then repeats that file as call 901.
            return ++calls == 900 ? EBUSY : 0;  // one failure late in the run, then Retry
        });
        w.OnDeleteButton();
        // Cleared before the asserts, because the hook refers to locals of this lambda and a
        // failing assert would return with it still installed.
        platform::SetFileOpFaultHookForTest({});

        ASSERT_NE(shownWindow, nullptr);
        EXPECT_FALSE(enabledWhileShown);
        EXPECT_EQ(boxesAfterClick, 1u);  // only the confirmation so far
        ASSERT_GE(texts.size(), 2u);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(texts.front().rfind("削除しています: ", 0), 0u) << texts.front();
        // The count is followed by its unit, a line break and then a path inside the fixture, of
        // which only the beginning is fixed.
        EXPECT_NE(texts.front().find(" 個\n" + f.program), std::string::npos) << texts.front();
        EXPECT_NE(texts.front(), texts.back());  // the count rose

        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].type, MB_ABORTRETRYIGNORE);
        EXPECT_EQ(boxes[1].caption, TheApp().AppName());
        // Compares addresses only; the progress window is no longer active at this point and must
        // not be used through this pointer.
        EXPECT_EQ(boxes[1].owner, shownWindow);  // above the progress window

        EXPECT_EQ(CProgressWindow::Active(), nullptr);
        EXPECT_TRUE(w.IsWindowEnabled());
        EXPECT_EQ(w.GetWindowText(), caption);
        EXPECT_FALSE(fs::exists(f.native));
    });
}

TEST_F(DeleteButtonTest, ShortRunShowsNoProgress)
{
    DirFixture f = MakeDriveDir("short");
    // Has no sleep per file, unlike the long run, so the deletion is expected to end before the
    // progress window would appear.
    for (int i = 0; i < 200; ++i)
        WriteFile(f.native / ("f" + std::to_string(i)), 1);
    m_seam.messageBoxAnswers = {IDOK};
    Run([&](CMainDialog& w) {
        SelectFixture(w, f);
        bool shown = false;
        // Looks on every file operation, not just on file deletions, so a window shown briefly
        // between two files is noticed too.
        platform::SetFileOpFaultHookForTest([&](std::string_view, std::string_view) {
            CProgressWindow* progress = CProgressWindow::Active();
            shown = shown || (progress && progress->IsShown());
            return 0;
        });
        w.OnDeleteButton();
        platform::SetFileOpFaultHookForTest({});
        EXPECT_FALSE(shown);
        EXPECT_TRUE(w.IsWindowEnabled());
        EXPECT_FALSE(fs::exists(f.native));
    });
}

TEST(DeletionProgress, StatusCountsTheEntriesInGroupsOfThree)
{
    // 999 and 1000 sit on either side of the first separator, the last row needs two, and zero
    // must still print a digit.
    struct Case {
        uint64_t removed;
        const char* text;
    } const cases[] = {
        {0, "削除しています: 0 個"},
        {999, "削除しています: 999 個"},
        {1000, "削除しています: 1,000 個"},
        {123456789, "削除しています: 123,456,789 個"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDeletionProgress::StatusFor(c.removed), c.text);
}
