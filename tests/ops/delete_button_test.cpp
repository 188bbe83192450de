// The 削除 button on a shown main window: confirmation, the deletion, and what becomes of the
// selected item, with scripted message-box answers.
#include "ops/deletion_progress.h"
#include "ops/tree_deleter.h"
#include "tests/ops/ops_window.h"

using namespace ops_test;
using tarnwell::test::WriteFile;

namespace {

class DeleteButtonTest : public OpsWindowTest {
protected:
    // A directory item below drive C's item for fixture f, selected.
    HTREEITEM SelectFixture(CMainDialog& w, const DirFixture& f)
    {
        HTREEITEM drive = DriveItem(w, 'C');
        EXPECT_TRUE(drive);
        // A sibling first, so the selection has somewhere to go.
        AddDirItem(w, drive, "neighbour", "C:\\neighbour\\");
        std::string name = f.program.substr(3, f.program.size() - 4);
        HTREEITEM item = AddDirItem(w, drive, name, f.program);
        w.m_tree.SelectItem(item);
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
        EXPECT_EQ(PathOfItem(w, item), f.program);
    });
}

TEST_F(DeleteButtonTest, ConfirmedDeletionRemovesDirectoryAndItem)
{
    DirFixture f = MakeDriveDir("gone");
    WriteFile(f.native / "sub" / "deep" / "x.bin", 100);
    WriteFile(f.native / "ro.txt", 3);
    fs::permissions(f.native / "ro.txt", fs::perms::owner_read, fs::perm_options::replace);
    m_seam.messageBoxAnswers = {IDOK};
    Run([&](CMainDialog& w) {
        HTREEITEM item = SelectFixture(w, f);
        AddDirItem(w, item, "sub", f.program + "sub\\");
        w.OnDeleteButton();
        EXPECT_EQ(Boxes().size(), 1u);
        EXPECT_FALSE(fs::exists(f.native));
        EXPECT_EQ(w.m_tree.GetItemData(item), 0u);  // the item is gone
        ASSERT_NE(SelectedNode(w), nullptr);
        EXPECT_EQ(SelectedNode(w)->GetPath(), "C:\\neighbour\\");
    });
}

TEST_F(DeleteButtonTest, VanishedDirectoryGivesNoMessageAndLosesItsItem)
{
    DirFixture f = MakeDriveDir("vanished");
    m_seam.messageBoxAnswers = {IDOK};
    Run([&](CMainDialog& w) {
        HTREEITEM item = SelectFixture(w, f);
        fs::remove(f.native);
        w.OnDeleteButton();
        EXPECT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(w.m_tree.GetItemData(item), 0u);
    });
}

TEST_F(DeleteButtonTest, AbortKeepsTheItemIgnoreOnTheTopRemovesIt)
{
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
            EXPECT_EQ(w.m_tree.GetItemData(item) != 0, c.itemStays);
            EXPECT_TRUE(fs::exists(f.native / "sub" / "held.txt"));
        });
        platform::SetFileOpFaultHookForTest({});
    }
}

TEST_F(DeleteButtonTest, LongRunKeepsTheWindowPaintedAndClosedToCommands)
{
    DirFixture f = MakeDriveDir("long");
    for (int i = 0; i < 400; ++i)
        WriteFile(f.native / ("f" + std::to_string(i)), 1);
    m_seam.messageBoxAnswers = {IDOK};
    Run([&](CMainDialog& w) {
        SelectFixture(w, f);
        const std::string caption = w.GetWindowText();
        int calls = 0;
        bool sawProgress = false;
        platform::SetFileOpFaultHookForTest([&](std::string_view op, std::string_view) {
            if (op != "DeleteFileAt")
                return 0;
            // Make the run last: its progress must show once 50 ms have passed.
            if (++calls == 10)
                platform::Sleep(80);
            if (calls > 200 && !w.IsWindowEnabled() &&
                w.GetWindowText().find(" - 削除中 ") != std::string::npos)
                sawProgress = true;
            return 0;
        });
        w.OnDeleteButton();
        platform::SetFileOpFaultHookForTest({});
        EXPECT_TRUE(sawProgress);
        EXPECT_TRUE(w.IsWindowEnabled());
        EXPECT_EQ(w.GetWindowText(), caption);
        EXPECT_FALSE(fs::exists(f.native));
    });
}

TEST(DeletionProgress, CaptionCountsTheEntries)
{
    EXPECT_EQ(CDeletionProgress::CaptionFor("Tarnwell", 1234), "Tarnwell - 削除中 1234");
}
