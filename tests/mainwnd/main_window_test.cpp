// The main window's start, its images, the stored selection and the closing rules.
#include "tests/mainwnd/commands_support.h"

#include "framework/message_box.h"

using namespace mainwnd_test;
namespace fs = std::filesystem;
using tarnwell::test::Sandbox;

namespace {

// Adds nothing to the shared fixture. The type of its own gives these tests a separate suite name.
class MainWindowStartTest : public MainWindowTest {};

}  // namespace

TEST_F(MainWindowStartTest, WithoutSettingsEveryDriveIsListedInLetterOrderAndNothingIsScanned)
{
    fs::path e = Sandbox::MakeDir("E"), h = Sandbox::MakeDir("H");
    // Given out of order: the items follow the letters.
    platform::ConfigureDrivesFromList("H=" + h.string() + ";C=" + platform::NativeRoot('C') + ";E=" + e.string());
    Run([&](CMainDialog& w) {
        std::vector<std::string> paths;
        for (HTREEITEM item : TopLevel(w)) {
            CDirNode* node = NodeOf(w, item);
            ASSERT_NE(node, nullptr);
            paths.push_back(node->GetPath());
            std::string text = w.m_tree.GetItemText(item);
            EXPECT_EQ(text, node->FormatLabel());
            // The first two characters are the letter and the colon, for example "C:" from the
            // path "C:\".
            EXPECT_EQ(text.substr(0, 2), node->GetPath().substr(0, 2));
            for (const char* word : {" used:", " free:", " total:"})
                EXPECT_NE(text.find(word), std::string::npos) << text;
            EXPECT_NE(text.find("M"), std::string::npos) << "megabytes: " << text;
            EXPECT_EQ(w.m_tree.GetChildItem(item), nullptr) << "nothing scanned";
            int image = -1, selected = -1;
            w.m_tree.GetItemImage(item, image, selected);
            // The image is looked up by the drive type code of the path, so the expectation holds
            // for whatever type the directories are reported as.
            EXPECT_EQ(image, w.m_driveImage[platform::GetDriveTypeA(node->GetPath())]);
        }
        EXPECT_EQ(paths, (std::vector<std::string>{"C:\\", "E:\\", "H:\\"}));
        // One bit per letter, counted from A: C, E and H give 4 + 16 + 128 = 148.
        EXPECT_EQ(w.m_driveMask, (1u << 2) | (1u << 4) | (1u << 7));
        // The arrays have a slot for every letter, not only for the listed drives. All of them
        // must be null, as listing a drive neither watches nor scans it.
        for (int i = 0; i < platform::kDriveLetters; ++i) {
            EXPECT_EQ(w.m_watchHandles[i], nullptr);
            EXPECT_EQ(w.m_scanners[i].load(), nullptr);
        }
        EXPECT_FALSE(w.GetDlgItem(IDC_DELETE)->IsWindowEnabled());
        EXPECT_FALSE(w.m_tree.GetSelectedItem()) << "no drive is selected at start";
        EXPECT_EQ(GetRootFormat(), 0);
        EXPECT_EQ(GetSortOrder(), &CompareByName);
        EXPECT_EQ(w.GetWindowText(), "Tarnwell");
    });
}

TEST_F(MainWindowStartTest, TheImagesTakeTheirIndicesInTheOrderOfTheList)
{
    Run([&](CMainDialog& w) {
        EXPECT_EQ(w.m_imageList.GetImageCount(), 18);
        EXPECT_EQ(w.m_tree.GetImageList(), &w.m_imageList);
        // Indexed by the GetDriveType code. Codes 0 and 1 (unknown, no root) share image 0, and
        // code 5 (CD-ROM) takes image 1, so the images do not simply follow the codes.
        const int drives[7] = {0, 0, 2, 3, 4, 1, 5};
        for (int type = 0; type < 7; ++type)
            EXPECT_EQ(w.m_driveImage[type], drives[type]) << "drive type " << type;
        // The eleven gauge images come straight after the six drive images 0 to 5: bucket 0 is
        // image 6 and bucket 10 is image 16. That leaves 17 for the pending image, 18 in all.
        for (int bucket = 0; bucket <= 10; ++bucket)
            EXPECT_EQ(w.m_gaugeImage[bucket], 6 + bucket);
        EXPECT_EQ(w.m_pendingImage, 17);
        EXPECT_NE(w.m_appIcon, nullptr);
        EXPECT_NE(w.m_rescanEvent, nullptr);
        EXPECT_FALSE(w.m_rescanEvent->IsSet());
    });
}

TEST_F(MainWindowStartTest, SelectingAnItemStoresItAndEnablesDeleteForGood)
{
    fs::path d = Sandbox::MakeDir("D");
    platform::ConfigureDrivesFromList("C=" + platform::NativeRoot('C') + ";D=" + d.string());
    Run([&](CMainDialog& w) {
        std::vector<HTREEITEM> items = TopLevel(w);
        ASSERT_EQ(items.size(), 2u);
        CWnd* deleteButton = w.GetDlgItem(IDC_DELETE);

        w.m_tree.SelectItem(items[1]);  // as the keyboard would
        EXPECT_TRUE(deleteButton->IsWindowEnabled());
        EXPECT_EQ(w.m_selection.itemNew.hItem, items[1]);
        // The notification is kept by value, and its lParam is the node pointer of the new item.
        // Commands can thus get from the selection to the node.
        EXPECT_EQ(reinterpret_cast<CDirNode*>(w.m_selection.itemNew.lParam), NodeOf(w, items[1]));
        EXPECT_EQ(w.m_selection.hdr.code, TVN_SELCHANGED);

        w.m_tree.SimulateClick(items[0]);
        EXPECT_EQ(w.m_selection.itemNew.hItem, items[0]);
        w.m_tree.SelectItem(nullptr);
        EXPECT_TRUE(deleteButton->IsWindowEnabled()) << "never disabled again";
    });
}

TEST_F(MainWindowStartTest, EveryWayOfClosingIsRefusedWhileACompressionRuns)
{
    struct Case {
        const char* how;
        std::function<void(CMainDialog&)> close;
        INT_PTR result;
    } cases[] = {
        {"終了 button", [](CMainDialog& w) { w.GetDlgItem(IDOK)->Click(); }, IDOK},
        {"Enter (OK)", [](CMainDialog& w) { SendCommand(&w, IDOK); }, IDOK},
        {"Esc (cancel)", [](CMainDialog& w) { SendCommand(&w, IDCANCEL); }, IDCANCEL},
        {"close box", [](CMainDialog& w) { w.DispatchClose(); }, IDCANCEL},
    };
    for (const auto& c : cases) {
        m_seam.messageBoxes.clear();
        // The script runs inside DoModal of the dialog with id 102, the main window, which makes
        // the cast below valid. It has to be queued before the window is run.
        m_seam.dialogScripts[102].push_back([&](CDialog& d) {
            auto& w = static_cast<CMainDialog&>(d);
            // A close request during initialisation follows other rules, so the script waits until
            // the window is ready.
            while (!w.IsInitialized())
                framework::ProcessUiEvents(10);
            // Only the counter is raised. No compression is started, so the refusal depends on
            // this number alone.
            w.m_runningCompressions = 1;
            c.close(w);
            ASSERT_EQ(m_seam.messageBoxes.size(), 1u) << c.how;
            EXPECT_EQ(m_seam.messageBoxes[0].text, "圧縮中です終了できません");
            EXPECT_EQ(m_seam.messageBoxes[0].caption, TheApp().AppName());
            EXPECT_EQ(m_seam.messageBoxes[0].Buttons(), MB_OK);
            EXPECT_EQ(m_seam.messageBoxes[0].Icon(), MB_ICONEXCLAMATION);
            // With no compression left the same request ends the window.
            w.m_runningCompressions = 0;
            c.close(w);
        });
        CMainDialog window;
        // The result tells the ways of closing apart: the button and Enter end with IDOK, Esc and
        // the close box with IDCANCEL.
        EXPECT_EQ(window.DoModal(), c.result) << c.how;
        // Still one box: the second request, made with the counter at 0, closed the window without
        // a message.
        EXPECT_EQ(m_seam.messageBoxes.size(), 1u) << c.how;
    }
}

TEST_F(MainWindowStartTest, ClosingDuringInitialisationWaitsForIt)
{
    // A drive table of many letters keeps the thread busy for a while.
    std::string mapping = "C=" + platform::NativeRoot('C');
    // Together with C this gives 24 drives, D to Z each with a directory of its own.
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        mapping += std::string(";") + letter + "=" + Sandbox::MakeDir(std::string(1, letter)).string();
    platform::ConfigureDrivesFromList(mapping);
    bool initializedAtEnd = false;
    CMainDialog* window = nullptr;
    // Asks for the end at once, without waiting for IsInitialized as the test above does.
    m_seam.dialogScripts[102].push_back([&](CDialog& d) { d.EndDialog(IDCANCEL); });
    // Reads the flag while the window still exists. The variable starts as false, so the test also
    // fails if this script is never reached.
    m_seam.dialogScripts[131].push_back([&](CDialog&) { initializedAtEnd = window->IsInitialized(); });
    {
        CMainDialog w;
        // Set before DoModal, because the script that uses the pointer runs inside that call. The
        // pointer must not be used after this block, where the window is destroyed.
        window = &w;
        w.DoModal();
    }
    EXPECT_TRUE(initializedAtEnd);
}
