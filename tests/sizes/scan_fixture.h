#pragma once
// A main window that runs without its initialisation thread, for driving scanners, and the
// helpers to build directory fixtures on drive C and to check a scanned tree.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/tree_ctrl.h"
#include "mainwnd/main_dialog.h"

class CDirNode;
class CSearchThread;

namespace sizes_test {

constexpr int kPendingImage = 17;
constexpr int kFirstGauge = 6;  // gauge bucket k is image 6 + k

// Binds the tree and nothing else: the tests set up drives and images themselves.
class TestMainDialog : public CMainDialog {
public:
    BOOL OnInitDialog() override;
    // The tests wait for their scanners themselves; the window's own wait is tested with
    // the main window.
    BOOL DestroyWindow() override;
};

// Runs body on the UI thread inside the modal run of a TestMainDialog whose drive table
// holds the sandbox's drives; the window's destruction then stops the scanners and frees
// every node.
void RunInMainWindow(const std::function<void(TestMainDialog&)>& body);

// Drive C's native root, and a fresh folder below it with its program path.
std::filesystem::path DriveC();
struct Fixture {
    std::filesystem::path native;
    std::string program;  // "C:\NAME\"
};
Fixture MakeFixture(const std::string& name);

// Inserts a directory item for path (ending in a backslash) below parent.
HTREEITEM InsertDirectoryItem(TestMainDialog& dlg, HTREEITEM parent, const std::string& name,
                              const std::string& path);
HTREEITEM DriveItem(TestMainDialog& dlg, char letter);

// Starts a scanner in its drive's slot; WaitForScan serves the UI thread until the slot is
// empty.
CSearchThread* StartScan(TestMainDialog& dlg, const std::string& path, HTREEITEM item);
void WaitForScan(TestMainDialog& dlg, char letter);

struct ItemInfo {
    std::string text;
    int image = -1;
    int selectedImage = -1;
    int children = -1;
    CDirNode* node = nullptr;
};
ItemInfo Info(CTreeCtrl& tree, HTREEITEM item);
std::vector<HTREEITEM> Children(CTreeCtrl& tree, HTREEITEM item);
HTREEITEM ChildNamed(CTreeCtrl& tree, HTREEITEM item, const std::string& name);
// Every item below item, parents first.
std::vector<HTREEITEM> AllBelow(CTreeCtrl& tree, HTREEITEM item);

// The independent walk: every file's size rounded up to the cluster, links and directories
// that are symbolic links counted as files of their own size, other filesystems not entered,
// each (device, inode) of a file with several links once across the whole walk.
uint64_t ExpectedTotal(const std::filesystem::path& dir, uint64_t cluster);
uint64_t DirectoryCount(const std::filesystem::path& dir);

}  // namespace sizes_test
