// The directory chooser on sandboxed drives: the root level, the walk to a typed path,
// lazy levels, the two-step OK, network drives and new directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dirsel/dir_select_dialog.h"
#include "dirsel/new_dir_dialog.h"
#include "framework/message_box.h"
#include "platform/codepage.h"
#include "platform/drives_internal.h"
#include "res/dialog_templates.h"
#include "tests/dirsel/dialog_driver.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;
using dialog_test::Script;
using tarnwell::test::Sandbox;

namespace {

// Labels come back in sibling order, so a comparison checks the sorting as well as the content.
// TVI_ROOT as the parent gives the drive level.
std::vector<std::string> ChildTexts(const CTreeCtrl& tree, HTREEITEM parent)
{
    std::vector<std::string> texts;
    for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
        texts.push_back(tree.GetItemText(c));
    return texts;
}

// The comparison is exact, so "Temp" does not find "TEMP". The result is null when no child has
// that label.
HTREEITEM Child(const CTreeCtrl& tree, HTREEITEM parent, const std::string& text)
{
    for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
        if (tree.GetItemText(c) == text)
            return c;
    return nullptr;
}

// Reads the box itself, since m_path can differ from it: typed text stays in the box alone until
// OK takes it.
std::string EditText(CDirSelectDialog& d) { return d.GetDlgItem(CDirSelectDialog::kPathEdit)->GetWindowText(); }

// Covers one level only. A set makes the comparison independent of the order in which the
// directory is read, which is unspecified.
std::set<std::string> Entries(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A test describes its drives with AddDrive, fills their folders, puts them in force with
// UseDrives and then opens the chooser through Run. The body given to Run executes while the
// dialog is open. It returns the code to end the dialog with, or 0 when a button has already ended
// it.
class DirSelectTest : public ::testing::Test {
protected:
    void SetUp() override { m_top = Sandbox::MakeDir("dirsel"); }
    void TearDown() override
    {
        // The drive list and the code page outlive a single test, so both are put back for the
        // next one.
        platform::ResetDrivesForTest();
        platform::SetActiveCodePage(m_codePage);
    }

    // A drive on a fresh folder; type is one of the drive namespace's words.
    fs::path AddDrive(char letter, const std::string& type = "fixed")
    {
        fs::path root = m_top / std::string(1, letter);
        fs::create_directories(root);
        // AddDrive('R', "remote") appends "R=<m_top>/R,remote;". The entries keep the order of the
        // calls, and nothing takes effect before UseDrives.
        m_spec += std::string(1, letter) + "=" + root.string() + "," + type + ";";
        return root;
    }
    void UseDrives() { platform::ConfigureDrivesFromList(m_spec); }

    INT_PTR Run(CDirSelectDialog& dialog, std::function<int(CDirSelectDialog&)> body)
    {
        // The script has to be queued first, because DoModal returns only when the dialog has
        // ended. Scripts are kept by template, so the body can queue one for a nested dialog.
        Script<CDirSelectDialog>(m_seam, res::IDD_DIRSELECT, std::move(body));
        return dialog.DoModal();
    }
    // Queues the reply to the next new-directory dialog, so it must come before the step that
    // opens it. The lambda runs later and therefore holds copies of the name and the button. It
    // returns 0 because the click ends the dialog.
    void AnswerNewDir(const std::string& name, int button = IDOK)
    {
        Script<CNewDirDialog>(m_seam, res::IDD_NEWDIR, [name, button](CNewDirDialog& d) {
            d.GetDlgItem(CNewDirDialog::kNameEdit)->SetWindowText(name);
            d.GetDlgItem(button)->Click();
            return 0;
        });
    }

    ScriptedSeam m_seam;
    fs::path m_top;
    std::string m_spec;
    // Read when the fixture is constructed, before a test body can switch the code page.
    platform::CodePage m_codePage = platform::ActiveCodePage();
};

TEST_F(DirSelectTest, RootLevelInLetterOrderWithDrivePicturesAndNoSelection)
{
    // Given out of letter order, with one letter whose folder is missing.
    AddDrive('D');
    AddDrive('R', "remote");
    AddDrive('A', "removable");
    AddDrive('M', "cdrom");
    AddDrive('C');
    AddDrive('T', "ramdisk");
    AddDrive('U', "unknown");
    // Q has no type word and its folder does not exist. It is still expected at the root, with the
    // same picture as the drive of unknown type.
    m_spec += "Q=" + (m_top / "missing").string() + ";";
    UseDrives();

    // What initialisation leaves, before anything else (the focus) reaches the tree.
    struct Probe : CDirSelectDialog {
        using CDirSelectDialog::CDirSelectDialog;
        BOOL OnInitDialog() override
        {
            // The base class fills the tree and sets the path, so it has to run before the two are
            // recorded.
            BOOL result = CDirSelectDialog::OnInitDialog();
            selectedAfterInit = m_tree.GetSelectedItem();
            pathAfterInit = m_path;
            return result;
        }
        HTREEITEM selectedAfterInit;
        // Starts as a text the dialog would not set, so finding it empty later proves that the
        // override ran.
        std::string pathAfterInit = "unset";
    };
    Probe dialog("選択", "", nullptr);
    Run(dialog, [](CDirSelectDialog& d) {
        EXPECT_EQ(ChildTexts(d.m_tree, TVI_ROOT),
                  (std::vector<std::string>{"A:", "C:", "D:", "M:", "Q:", "R:", "T:", "U:"}));
        // Images in the order the bitmaps were added: 140 138 136 134 137 139 159 161 160 162.
        struct Expect { const char* text; int image; } expects[] = {
            {"A:", 2}, {"C:", 3}, {"D:", 3}, {"M:", 1}, {"Q:", 0}, {"R:", 4}, {"T:", 5}, {"U:", 0}};
        for (const Expect& e : expects) {
            HTREEITEM item = Child(d.m_tree, TVI_ROOT, e.text);
            int image = -1, selected = -1;
            d.m_tree.GetItemImage(item, image, selected);
            EXPECT_EQ(image, e.image) << e.text;
            // A drive shows the same picture whether selected or not, unlike a folder, which has
            // separate ones.
            EXPECT_EQ(selected, e.image) << e.text;
            // The drive folders are empty and the one for Q is missing, yet each drive offers an
            // expand button. The button is given before the level below has been read.
            EXPECT_TRUE(d.m_tree.ItemHasChildren(item)) << e.text;
            EXPECT_EQ(d.ItemPath(item), std::string(1, e.text[0]) + ":\\");
        }
        // The drives use pictures 0 to 5, so the four folder pictures follow as 6 to 9.
        EXPECT_EQ(d.m_folderImage[CDirSelectDialog::kClosed], 6);
        EXPECT_EQ(d.m_folderImage[CDirSelectDialog::kOpen], 7);
        EXPECT_EQ(d.m_folderImage[CDirSelectDialog::kClosedSelected], 8);
        EXPECT_EQ(d.m_folderImage[CDirSelectDialog::kOpenSelected], 9);
        EXPECT_EQ(d.GetWindowText(), "選択");
        return IDCANCEL;
    });
    EXPECT_FALSE(dialog.selectedAfterInit);
    EXPECT_EQ(dialog.pathAfterInit, "");
}

TEST_F(DirSelectTest, LowerCaseInitialPathWalksToTheItemAndShowsItsStoredPath)
{
    fs::path c = AddDrive('C');
    fs::create_directories(c / "Temp" / "inner");
    UseDrives();

    CDirSelectDialog dialog("t", "c:\\temp", nullptr);
    Run(dialog, [](CDirSelectDialog& d) {
        HTREEITEM drive = Child(d.m_tree, TVI_ROOT, "C:");
        HTREEITEM temp = Child(d.m_tree, drive, "Temp");
        EXPECT_TRUE(temp);
        EXPECT_EQ(d.m_tree.GetSelectedItem(), temp);
        // The walk expands the drive on the way and also the final item, which is why the level
        // below Temp can be checked without another step.
        EXPECT_TRUE(d.m_tree.GetItemState(drive, TVIS_EXPANDED) & TVIS_EXPANDED);
        EXPECT_TRUE(d.m_tree.GetItemState(temp, TVIS_EXPANDED) & TVIS_EXPANDED);
        EXPECT_EQ(ChildTexts(d.m_tree, temp), std::vector<std::string>{"inner"});
        int image = -1, selected = -1;
        d.m_tree.GetItemImage(temp, image, selected);
        EXPECT_EQ(image, d.m_folderImage[CDirSelectDialog::kOpen]);
        EXPECT_EQ(selected, d.m_folderImage[CDirSelectDialog::kOpenSelected]);
        // The selection moved to Temp, so the box and m_path take the item's stored spelling and a
        // closing backslash instead of the text passed in.
        EXPECT_EQ(EditText(d), "C:\\Temp\\");
        EXPECT_EQ(d.m_path, "C:\\Temp\\");
        return IDCANCEL;
    });
}

TEST_F(DirSelectTest, SelectPathMatchesAnyCaseAndStopsAtTheDeepestExistingAncestor)
{
    fs::path c = AddDrive('C');
    fs::create_directories(c / "Temp" / "inner");
    UseDrives();

    // The box shows the item's own path when the selection moved, else the walked prefix.
    struct Case { const char* typed; int result; const char* selected; const char* box; } cases[] = {
        {"c:\\temp\\inner", 1, "C:\\Temp\\inner\\", "C:\\Temp\\inner\\"},
        {"C:\\TEMP\\INNER\\", 1, "C:\\Temp\\inner\\", "C:\\TEMP\\INNER\\"},
        {"c:", 1, "C:\\", "C:\\"},
        {"c:\\temp\\missing\\deeper", 0, "C:\\Temp\\", "C:\\Temp\\"},
        {"c:\\temp\\missing", 0, "C:\\Temp\\", "C:\\TEMP\\"},
        {"c:\\nothing", 0, "C:\\", "C:\\"},
    };
    CDirSelectDialog dialog("t", "", nullptr);
    Run(dialog, [&](CDirSelectDialog& d) {
        // The order of the cases matters, as each starts from the selection the previous one left.
        // The first moves to inner and shows its stored path. The second finds inner already
        // selected, so the box keeps the walked prefix in upper case. In the same way
        // "c:\temp\missing" gives "C:\TEMP\" only because the case before it had already stopped
        // at Temp.
        for (const Case& k : cases) {
            // The result is 1 only when the whole path was found. With 0 the selection still goes
            // to the deepest item that matched.
            EXPECT_EQ(d.SelectPath(k.typed), k.result) << k.typed;
            EXPECT_EQ(d.ItemPath(d.m_tree.GetSelectedItem()), k.selected) << k.typed;
            EXPECT_EQ(EditText(d), k.box) << k.typed;
        }
        return IDCANCEL;
    });
}

TEST_F(DirSelectTest, PathMatchingNoDriveKeepsSelectionAndText)
{
    fs::path c = AddDrive('C');
    fs::create_directories(c / "Temp");
    UseDrives();

    CDirSelectDialog dialog("t", "C:\\Temp\\", nullptr);
    Run(dialog, [](CDirSelectDialog& d) {
        HTREEITEM before = d.m_tree.GetSelectedItem();
        // A letter without a drive, an empty box and a network path each fail at the first
        // component, so there is no item to move to.
        for (const char* typed : {"Z:\\foo", "", "\\\\server\\share"}) {
            d.GetDlgItem(CDirSelectDialog::kPathEdit)->SetWindowText(typed);
            d.GetDlgItem(IDOK)->Click();   // walks, as the box changed
            EXPECT_EQ(d.m_tree.GetSelectedItem(), before) << typed;
            EXPECT_EQ(EditText(d), typed);
            // The walk clears the flag even though it found nothing, so a further OK would close
            // the dialog with this text.
            EXPECT_EQ(d.m_editChanged, 0);
        }
        return IDCANCEL;
    });
    // The last text typed was taken into m_path by its OK, although it matched no drive, and
    // ending with IDCANCEL does not restore the earlier path.
    EXPECT_EQ(dialog.m_path, "\\\\server\\share");
}

TEST_F(DirSelectTest, DoubleByteComponentWhoseSecondByteIsBackslashIsNotSplit)
{
    platform::SetActiveCodePage(platform::CodePage::Cp932);
    AddDrive('C');
    UseDrives();
    // A split at every 0x5C byte would cut this name into a lone lead byte and an empty rest, and
    // the item would not be found.
    const std::string name = "\x95\x5C";   // one CP932 character, second byte 0x5C

    CDirSelectDialog dialog("t", "C:\\", nullptr);
    Run(dialog, [&](CDirSelectDialog& d) {
        HTREEITEM drive = Child(d.m_tree, TVI_ROOT, "C:");
        // The item is put straight into the tree with no directory behind it, so the test depends
        // only on how the path is divided and compared.
        HTREEITEM item = d.InsertDirItem(drive, name);
        EXPECT_EQ(d.SelectPath("c:\\" + name), 1);
        EXPECT_EQ(d.m_tree.GetSelectedItem(), item);
        // A missing rest still reaches the double-byte item itself.
        d.SelectPath("C:\\");
        EXPECT_EQ(d.SelectPath("c:\\" + name + "\\nothing"), 0);
        EXPECT_EQ(d.m_tree.GetSelectedItem(), item);
        return IDCANCEL;
    });
}

TEST_F(DirSelectTest, ExpandingListsSubdirectoriesOnlyHiddenOnesIncluded)
{
    fs::path c = AddDrive('C');
    fs::create_directories(c / "x" / "sub");
    fs::create_directories(c / "x" / ".hidden");
    tarnwell::test::WriteFile(c / "x" / "file.txt", 10);
    UseDrives();

    CDirSelectDialog dialog("t", "C:\\x", nullptr);
    Run(dialog, [&](CDirSelectDialog& d) {
        // The initial path has already selected and expanded x, so its children are present
        // without a click.
        HTREEITEM x = d.m_tree.GetSelectedItem();
        std::vector<std::string> texts = ChildTexts(d.m_tree, x);
        // Sorted here so that the test does not depend on the order of the listing.
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<std::string>{".hidden", "sub"}));

        // Each expansion by the user reads the level anew.
        d.m_tree.SimulateToggleByUser(x);
        // The toggle above collapsed x, so both of its pictures must have changed to the closed
        // pair.
        int image = -1, selected = -1;
        d.m_tree.GetItemImage(x, image, selected);
        EXPECT_EQ(image, d.m_folderImage[CDirSelectDialog::kClosed]);
        EXPECT_EQ(selected, d.m_folderImage[CDirSelectDialog::kClosedSelected]);
        // Created while x is collapsed, so it can appear only if the next expansion reads the
        // directory again.
        fs::create_directories(c / "x" / "later");
        d.m_tree.SimulateToggleByUser(x);
        EXPECT_TRUE(Child(d.m_tree, x, "later"));
        // Exactly three children (.hidden, sub and later) show that the old items were replaced
        // and not listed twice.
        EXPECT_EQ(ChildTexts(d.m_tree, x).size(), 3u);
        return IDCANCEL;
    });
}

TEST_F(DirSelectTest, ExpandingADirectoryWithNothingBelowRemovesItsExpandButton)
{
    fs::path c = AddDrive('C');
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;   // after the item was listed
    } cases[] = {
        {"empty", [](const fs::path&) {}},
        {"filesonly", [](const fs::path& p) { tarnwell::test::WriteFile(p / "f", 1); }},
        {"vanished", [](const fs::path& p) { fs::remove(p); }},
        {"nowafile", [](const fs::path& p) { fs::remove(p); tarnwell::test::WriteFile(p, 1); }},
    };
    // All four start as empty directories, so they are listed alike. Each change then happens
    // between the listing and the expansion.
    for (const Case& k : cases)
        fs::create_directories(c / k.name);
    UseDrives();

    CDirSelectDialog dialog("t", "C:\\", nullptr);
    Run(dialog, [&](CDirSelectDialog& d) {
        HTREEITEM drive = d.m_tree.GetSelectedItem();
        for (const Case& k : cases) {
            HTREEITEM item = Child(d.m_tree, drive, k.name);
            if (!item) {
                // The ASSERT macros return without a value and cannot be used in a lambda that
                // returns int, so the failure is recorded and the case skipped.
                ADD_FAILURE() << k.name << " not listed";
                continue;
            }
            // Even an empty directory offers the button at first, as its content has not been
            // looked at yet.
            EXPECT_TRUE(d.m_tree.ItemHasChildren(item)) << k.name;
            k.change(c / k.name);
            d.m_tree.SimulateToggleByUser(item);
            // An empty listing, a directory that is gone and one replaced by a file all end the
            // same way, with no button and no children.
            EXPECT_FALSE(d.m_tree.ItemHasChildren(item)) << k.name;
            EXPECT_FALSE(d.m_tree.GetChildItem(item)) << k.name;
        }
        return IDCANCEL;
    });
}

TEST_F(DirSelectTest, CreatingADirectoryInsertsItAndSortsThatLevelOnly)
{
    fs::path c = AddDrive('C');
    // The names are created unsorted and in mixed case, so sorting this level by mistake would be
    // likely to change its order.
    for (const char* sub : {"y2", "y1", "y3", "Y0"})
        fs::create_directories(c / "zeta" / sub);
    fs::create_directories(c / "alpha");
    UseDrives();

    CDirSelectDialog dialog("t", "C:\\zeta", nullptr);
    Run(dialog, [&](CDirSelectDialog& d) {
        HTREEITEM drive = Child(d.m_tree, TVI_ROOT, "C:");
        HTREEITEM zeta = d.m_tree.GetSelectedItem();
        std::vector<std::string> zetaBefore = ChildTexts(d.m_tree, zeta);
        // The new directory goes below the selected item, so the selection moves from zeta to the
        // drive first.
        d.m_tree.SelectItem(drive);
        AnswerNewDir("Mid");
        d.GetDlgItem(CDirSelectDialog::kCreateDirButton)->Click();

        // The order ignores case. By byte values "Mid" would come before "alpha", since 'M' is
        // 0x4D and 'a' is 0x61.
        EXPECT_EQ(ChildTexts(d.m_tree, drive), (std::vector<std::string>{"alpha", "Mid", "zeta"}));
        // zeta was expanded before the insertion and must keep the order in which its children
        // were read.
        EXPECT_EQ(ChildTexts(d.m_tree, zeta), zetaBefore);
        EXPECT_EQ(d.ItemPath(Child(d.m_tree, drive, "Mid")), "C:\\Mid\\");
        EXPECT_TRUE(fs::is_directory(c / "Mid"));
        EXPECT_TRUE(m_seam.messageBoxes.empty());
        return IDCANCEL;
    });
}

TEST_F(DirSelectTest, CreatingADirectoryThatCannotBeMadeTellsWhyAndAddsNothing)
{
    fs::path c = AddDrive('C');
    fs::create_directories(c / "alpha" / "inside");
    UseDrives();
    const std::set<std::string> outside = Entries(m_top), atRoot = Entries(c);

    // The names are empty, already taken, relative, or contain a separator of either kind. The
    // last has 300 characters, more than the 255 bytes that common file systems allow for one
    // name.
    struct Case { std::string name; const char* selected; } cases[] = {
        {"", "C:\\alpha"},
        {"inside", "C:\\alpha"},
        {".", "C:\\alpha"},
        {"..", "C:\\alpha"},
        {"..\\escape", "C:\\alpha"},
        {"a\\b", "C:\\alpha"},
        {"../escape", "C:\\alpha"},
        {"..", "C:\\"},
        {std::string(300, 'n'), "C:\\alpha"},
    };
    CDirSelectDialog dialog("t", "", nullptr);
    Run(dialog, [&](CDirSelectDialog& d) {
        for (const Case& k : cases) {
            d.SelectPath(k.selected);
            HTREEITEM selected = d.m_tree.GetSelectedItem();
            std::vector<std::string> before = ChildTexts(d.m_tree, selected);
            // Emptied for each case, so that the count below belongs to this name alone.
            m_seam.messageBoxes.clear();
            AnswerNewDir(k.name);
            d.OnCreateDir();
            // Checked before the first entry is read, as that entry does not exist when no box was
            // shown.
            if (m_seam.messageBoxes.size() != 1u) {
                ADD_FAILURE() << "'" << k.name << "': " << m_seam.messageBoxes.size() << " boxes";
                continue;
            }
            const MessageBoxCall& box = m_seam.messageBoxes[0];
            EXPECT_FALSE(box.text.empty());
            EXPECT_EQ(box.Buttons(), MB_OK);
            EXPECT_EQ(box.Icon(), MB_ICONEXCLAMATION);
            // The chooser owns the box, not the new-directory dialog.
            EXPECT_EQ(box.owner, &d);
            EXPECT_EQ(ChildTexts(d.m_tree, selected), before) << k.name;
        }
        return IDCANCEL;
    });
    // Compared after the dialog has closed, so one check covers the effects of all the cases
    // together.
    EXPECT_EQ(Entries(m_top), outside);
    EXPECT_EQ(Entries(c), atRoot);
    EXPECT_EQ(Entries(c / "alpha"), std::set<std::string>{"inside"});
}

TEST_F(DirSelectTest, CreateDirCancelledOrWithoutSelectionDoesNothing)
{
    fs::path c = AddDrive('C');
    UseDrives();
    CDirSelectDialog dialog("t", "", nullptr);
    Run(dialog, [&](CDirSelectDialog& d) {
        // Nothing selected: the name is not even asked for.
        d.m_tree.SelectItem(nullptr);
        d.OnCreateDir();
        // No answer was queued for the new-directory dialog, and the list of dialogs shown proves
        // that it was not opened.
        EXPECT_EQ(std::count(m_seam.dialogsShown.begin(), m_seam.dialogsShown.end(), res::IDD_NEWDIR), 0);

        d.SelectPath("C:\\");
        // A name is filled in before Cancel is clicked, so what is tested is that the name is
        // dropped, not that it was empty.
        AnswerNewDir("new", IDCANCEL);
        d.OnCreateDir();
        EXPECT_FALSE(d.m_tree.GetChildItem(d.m_tree.GetSelectedItem()));
        return IDCANCEL;
    });
    EXPECT_TRUE(Entries(c).empty());
    EXPECT_TRUE(m_seam.messageBoxes.empty());
}

TEST_F(DirSelectTest, CancelLeavesThePathOfTheLastSelectedItem)
{
    AddDrive('A', "removable");
    fs::path c = AddDrive('C');
    fs::create_directories(c / "Temp");
    UseDrives();

    CDirSelectDialog dialog("t", "C:\\", nullptr);
    EXPECT_EQ(Run(dialog,
                  [](CDirSelectDialog& d) {
                      // Selecting an item updates m_path at once. A: is clicked first so that the
                      // final path must come from the second click, not the first.
                      d.m_tree.SimulateClick(Child(d.m_tree, TVI_ROOT, "A:"));
                      HTREEITEM drive = Child(d.m_tree, TVI_ROOT, "C:");
                      d.m_tree.SimulateClick(Child(d.m_tree, drive, "Temp"));
                      // Typed but never taken: Cancel does not read the box.
                      d.GetDlgItem(CDirSelectDialog::kPathEdit)->SetWindowText("C:\\typed\\");
                      d.GetDlgItem(IDCANCEL)->Click();
                      return 0;
                  }),
              IDCANCEL);
    // Neither the initial "C:\" nor the typed text remains, but the path of the item selected
    // last.
    EXPECT_EQ(dialog.m_path, "C:\\Temp\\");
}

TEST_F(DirSelectTest, FirstOkAfterATreeClickWalksAndStaysOpenTheSecondCloses)
{
    fs::path c = AddDrive('C');
    fs::create_directories(c / "Temp" / "inner");
    UseDrives();

    CDirSelectDialog dialog("t", "C:\\", nullptr);
    EXPECT_EQ(Run(dialog,
                  [](CDirSelectDialog& d) {
                      HTREEITEM drive = Child(d.m_tree, TVI_ROOT, "C:");
                      HTREEITEM temp = Child(d.m_tree, drive, "Temp");
                      d.m_tree.SimulateClick(temp);
                      EXPECT_EQ(EditText(d), "C:\\Temp\\");
                      // The click wrote the item's path into the box, and that counts as a change
                      // just as typing does. This is why the next OK walks instead of closing.
                      EXPECT_EQ(d.m_editChanged, 1);

                      d.GetDlgItem(IDOK)->Click();
                      EXPECT_EQ(d.m_tree.GetSelectedItem(), temp);
                      EXPECT_TRUE(d.m_tree.GetItemState(temp, TVIS_EXPANDED) & TVIS_EXPANDED);
                      // Temp was already selected, so the walk did not move the selection and the
                      // box shows the walked prefix in upper case, no longer the stored spelling.
                      EXPECT_EQ(EditText(d), "C:\\TEMP\\");
                      // With the flag cleared, the second OK finds nothing to walk to and closes
                      // the dialog.
                      EXPECT_EQ(d.m_editChanged, 0);

                      d.GetDlgItem(IDOK)->Click();
                      return 0;
                  }),
              IDOK);
    // The result is the text in the box at the second OK, so it keeps the upper case the walk left
    // there.
    EXPECT_EQ(dialog.m_path, "C:\\TEMP\\");
}

TEST_F(DirSelectTest, FirstOkAfterSelectingWalksWithRealMouseAndKeys)
{
    fs::path c = AddDrive('C');
    fs::create_directories(c / "Temp" / "inner");
    UseDrives();

    // The drive is selected at the start and the focus is in the tree.
    using Gesture = std::function<void(CDirSelectDialog&, HTREEITEM temp)>;
    // These gestures send real Qt input instead of calling the tree's Simulate methods, so focus
    // changes and notifications arrive as they would for a user.
    const Gesture clickItem = [](CDirSelectDialog& d, HTREEITEM temp) { dialog_test::ClickItem(d.m_tree, temp); };
    // The drive is expanded and Temp is its only child, so one step down from the drive reaches
    // it.
    const Gesture downKey = [](CDirSelectDialog& d, HTREEITEM) { dialog_test::PressKey(d, Qt::Key_Down); };
    const Gesture returnKey = [](CDirSelectDialog& d, HTREEITEM) { dialog_test::PressKey(d, Qt::Key_Return); };
    const Gesture clickOk = [](CDirSelectDialog& d, HTREEITEM) { dialog_test::ClickControl(d.GetDlgItem(IDOK)); };
    struct Case { const char* name; Gesture select, ok; } cases[] = {
        {"click on the item, Return", clickItem, returnKey},
        {"click on the item, click on OK", clickItem, clickOk},
        {"arrow key, Return", downKey, returnKey},
        {"arrow key, click on OK", downKey, clickOk},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CDirSelectDialog dialog("t", "C:\\", nullptr);
        EXPECT_EQ(Run(dialog,
                      [&](CDirSelectDialog& d) {
                          // Qt moves the focus only within an active window, so without this step
                          // the keys and clicks would prove nothing.
                          if (!dialog_test::Activate(d)) {
                              ADD_FAILURE() << "the dialog never became active";
                              return IDCANCEL;
                          }
                          EXPECT_EQ(QApplication::focusWidget(), d.m_tree.Widget());
                          HTREEITEM temp = Child(d.m_tree, Child(d.m_tree, TVI_ROOT, "C:"), "Temp");
                          k.select(d, temp);
                          EXPECT_EQ(d.m_tree.GetSelectedItem(), temp);
                          EXPECT_EQ(EditText(d), "C:\\Temp\\");

                          k.ok(d, temp);   // walks to the item and stays open
                          EXPECT_TRUE(d.m_tree.GetItemState(temp, TVIS_EXPANDED) & TVIS_EXPANDED);
                          EXPECT_EQ(d.m_tree.GetSelectedItem(), temp);
                          EXPECT_EQ(EditText(d), "C:\\TEMP\\");

                          // The same gesture as before now has the other effect, because the walk
                          // cleared the change flag and nothing has set it since.
                          k.ok(d, temp);   // closes
                          return 0;
                      }),
                  IDOK);
        EXPECT_EQ(dialog.m_path, "C:\\TEMP\\");
    }
}

TEST_F(DirSelectTest, TypedPathIsWalkedToAfterTheFocusMovesIntoTheTree)
{
    fs::path c = AddDrive('C');
    fs::create_directories(c / "Temp" / "inner");
    UseDrives();

    CDirSelectDialog dialog("t", "C:\\", nullptr);
    Run(dialog, [&](CDirSelectDialog& d) {
        if (!dialog_test::Activate(d))
            return IDCANCEL;
        dialog_test::ClickControl(d.GetDlgItem(CDirSelectDialog::kPathEdit));
        // The box still holds the initial path, and the keys typed next would otherwise be added
        // to it.
        d.GetDlgItem(CDirSelectDialog::kPathEdit)->SetWindowText("");
        dialog_test::TypeKeys(d.GetDlgItem(CDirSelectDialog::kPathEdit), "c:\\temp\\inner");
        dialog_test::PressKey(d, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), d.m_tree.Widget());
        // Moving the focus into the tree must not clear the change flag. If it did, this Return
        // would close the dialog with IDOK instead of walking to the typed path.
        dialog_test::PressKey(d, Qt::Key_Return);
        EXPECT_EQ(d.ItemPath(d.m_tree.GetSelectedItem()), "C:\\Temp\\inner\\");
        return IDCANCEL;
    });
    // The selection moved during the walk, so m_path has the stored spelling, not what was typed.
    EXPECT_EQ(dialog.m_path, "C:\\Temp\\inner\\");
}

TEST_F(DirSelectTest, AnyTreeNotificationAfterTypingMakesOkCloseAtOnce)
{
    fs::path c = AddDrive('C');
    fs::create_directories(c / "Temp");
    UseDrives();

    using Act = void (*)(CDirSelectDialog&);
    // Each gesture makes the tree send a notification while the selection stays where it is, so
    // the typed text is not overwritten.
    struct Gesture { const char* name; Act act; } gestures[] = {
        {"right click", [](CDirSelectDialog& d) { d.m_tree.SimulateRightClick(d.m_tree.GetSelectedItem()); }},
        {"click on the selected item", [](CDirSelectDialog& d) { d.m_tree.SimulateClick(d.m_tree.GetSelectedItem()); }},
        {"double click", [](CDirSelectDialog& d) { d.m_tree.SimulateDoubleClick(d.m_tree.GetSelectedItem()); }},
        {"expand button", [](CDirSelectDialog& d) { d.m_tree.SimulateToggleByUser(d.m_tree.GetSelectedItem()); }},
        // A key that does not move the selection, from the window system to the focused tree.
        {"Shift pressed in the tree", [](CDirSelectDialog& d) {
             // ASSERT macros are allowed here, as this lambda returns nothing.
             ASSERT_TRUE(dialog_test::Activate(d));
             ASSERT_EQ(QApplication::focusWidget(), d.m_tree.Widget());
             HTREEITEM selected = d.m_tree.GetSelectedItem();
             dialog_test::PressKey(d, Qt::Key_Shift);
             EXPECT_EQ(d.m_tree.GetSelectedItem(), selected);
         }},
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.name);
        CDirSelectDialog dialog("t", "C:\\Temp", nullptr);
        const INT_PTR result = Run(dialog, [&](CDirSelectDialog& d) {
            // The path does not exist, so a walk would stop at Temp and replace the text. If the
            // text survives to the end, no walk took place.
            d.GetDlgItem(CDirSelectDialog::kPathEdit)->SetWindowText("C:\\Temp\\gone\\");
            EXPECT_EQ(d.m_editChanged, 1);
            g.act(d);
            // A tree notification clears the flag that the typing set, so OK takes the box as it
            // stands.
            EXPECT_EQ(d.m_editChanged, 0);
            // Else OK would walk towards the typed path and leave the dialog open.
            if (d.m_editChanged != 0)
                return IDCANCEL;
            d.GetDlgItem(IDOK)->Click();
            return 0;
        });
        EXPECT_EQ(result, IDOK) << "OK closes at once";
        // The typed text is taken without a check that the directory exists.
        EXPECT_EQ(dialog.m_path, "C:\\Temp\\gone\\");
    }
}

TEST_F(DirSelectTest, NetworkButtonAppendsTheNewlyConnectedDriveOnly)
{
    AddDrive('C');
    UseDrives();
    fs::path share = Sandbox::MakeDir("share");

    CDirSelectDialog dialog("t", "", nullptr);
    Run(dialog, [&](CDirSelectDialog& d) {
        // The mask has one bit for each letter, starting with A: at bit 0, so C: alone is 4.
        uint32_t before = d.m_driveMask;
        m_seam.connectionAnswers.push_back("");   // cancelled
        d.GetDlgItem(CDirSelectDialog::kNetworkButton)->Click();
        EXPECT_EQ(ChildTexts(d.m_tree, TVI_ROOT), std::vector<std::string>{"C:"});
        EXPECT_EQ(d.m_driveMask, before);

        m_seam.connectionAnswers.push_back(share.string());
        d.GetDlgItem(CDirSelectDialog::kNetworkButton)->Click();
        // Keeps only the bits that were not set before. If D: were added to C:, the mask would go
        // from 4 to 12 and leave 8.
        uint32_t added = d.m_driveMask & ~before;
        // __builtin_ctz is undefined for 0, so the case with no new drive has to leave first.
        if (added == 0u) {
            ADD_FAILURE() << "no drive connected";
            return IDCANCEL;
        }
        // The number of trailing zero bits is the distance from 'A'. For 8 it is 3, which gives
        // 'D'.
        char letter = static_cast<char>('A' + __builtin_ctz(added));
        // The new drive follows the existing one, and C: must not be listed a second time.
        EXPECT_EQ(ChildTexts(d.m_tree, TVI_ROOT), (std::vector<std::string>{"C:", std::string(1, letter) + ":"}));
        return IDCANCEL;
    });
}

}  // namespace
