/*
 * Runs a test body inside a scripted main dialog and gives it the means to build directories,
 * start scans and read the resulting tree. RunInMainWindow builds the drive table, opens the
 * dialog and adds the drive items before calling the body. The body then typically makes a
 * fixture, passes a tree item to StartScan and pumps UI events with WaitForScan until the drive's
 * scanner slot is empty. ExpectedTotal and DirectoryCount walk the same directories through the
 * file system, giving figures that do not depend on the scanner.
 */
#include "tests/sizes/scan_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <utility>

#include "framework/ui_thread.h"
#include "platform/drives.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/search_thread.h"
#include "tests/support/scripted_seam.h"

namespace fs = std::filesystem;

namespace sizes_test {

BOOL TestMainDialog::OnInitDialog()
{
    // The base class goes first, and m_initializing is cleared last, once the image tables are
    // filled.
    CDialog::OnInitDialog();
    m_pendingImage = kPendingImage;
    for (int k = 0; k < 11; ++k)
        m_gaugeImage[k] = kFirstGauge + k;
    const int drives[7] = {0, 0, 2, 3, 4, 1, 5};
    for (int t = 0; t < 7; ++t)
        m_driveImage[t] = drives[t];
    m_initializing = 0;
    return TRUE;
}

// A scanner holds pointers to its slot and to the tree, so the items are deleted only after the
// slots have emptied. Events are pumped meanwhile, as a plain blocking wait would leave UI work
// undone.
BOOL TestMainDialog::DestroyWindow()
{
    for (auto& slot : m_scanners)
        while (slot.load())
            ProcessUiEvents(2);
    m_tree.DeleteAllItems();
    return CDialog::DestroyWindow();
}

void RunInMainWindow(const std::function<void(TestMainDialog&)>& body)
{
    BuildDriveTable(platform::GetLogicalDrives());
    {
        // The inner scope destroys the dialog, then the seam, before the drive table is freed. The
        // script captures dlg and body by reference, which is sound because DoModal returns before
        // either goes away.
        ScriptedSeam seam;
        TestMainDialog dlg;
        seam.dialogScripts[102].push_back([&](CDialog&) {
            // Bit 0 stands for A, so C is added when the mask contains 1 << 2 = 4.
            for (char letter = 'A'; letter <= 'Z'; ++letter)
                if (platform::GetLogicalDrives() & (1u << (letter - 'A')))
                    dlg.AddDriveItem(std::string(1, letter));
            body(dlg);
            dlg.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
    }
    FreeDriveTable();
}

fs::path DriveC()
{
    return fs::path(platform::NativeRoot('C'));
}

Fixture MakeFixture(const std::string& name)
{
    Fixture f{DriveC() / name, "C:\\" + name + "\\"};
    std::error_code ec;
    // An error while clearing leftovers of an earlier run is ignored, but create_directories has
    // no error code and throws if the directory cannot be made.
    fs::remove_all(f.native, ec);
    fs::create_directories(f.native);
    return f;
}

// The item's data is the node pointer itself; DriveItem, ChildNamed and Info cast it back, so
// other kinds of data must not be stored there.
HTREEITEM InsertDirectoryItem(TestMainDialog& dlg, HTREEITEM parent, const std::string& name,
                              const std::string& path)
{
    CDirNode* node = new CDirNode(name, path, 0);
    return dlg.m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM |
                                     TVIF_CHILDREN,
                                 name, kPendingImage, kPendingImage, 0, 0,
                                 reinterpret_cast<LPARAM>(node), parent, TVI_LAST);
}

HTREEITEM DriveItem(TestMainDialog& dlg, char letter)
{
    for (HTREEITEM i = dlg.m_tree.GetRootItem(); i; i = dlg.m_tree.GetNextSiblingItem(i)) {
        auto* node = reinterpret_cast<CDirNode*>(dlg.m_tree.GetItemData(i));
        if (node && node->GetPath()[0] == letter)
            return i;
    }
    return nullptr;
}

// The first character of path picks the slot, 'C' giving 2, so it must be an uppercase drive
// letter. WaitForScan has to be given the same letter.
CSearchThread* StartScan(TestMainDialog& dlg, const std::string& path, HTREEITEM item)
{
    auto* scanner = new CSearchThread(&dlg, &dlg.m_scanners[path[0] - 'A'], &dlg.m_tree, path, item);
    scanner->CreateThread();
    return scanner;
}

void WaitForScan(TestMainDialog& dlg, char letter)
{
    while (dlg.m_scanners[letter - 'A'].load())
        ProcessUiEvents(2);
}

ItemInfo Info(CTreeCtrl& tree, HTREEITEM item)
{
    TVITEMA tv;
    tv.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    tv.hItem = item;
    ItemInfo info;
    // An item that cannot be read gives a default ItemInfo.
    if (!tree.GetItem(&tv))
        return info;
    info.text = tv.pszText;
    info.image = tv.iImage;
    info.selectedImage = tv.iSelectedImage;
    info.children = tv.cChildren;
    info.node = reinterpret_cast<CDirNode*>(tv.lParam);
    return info;
}

std::vector<HTREEITEM> Children(CTreeCtrl& tree, HTREEITEM item)
{
    std::vector<HTREEITEM> out;
    for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
        out.push_back(c);
    return out;
}

HTREEITEM ChildNamed(CTreeCtrl& tree, HTREEITEM item, const std::string& name)
{
    for (HTREEITEM c : Children(tree, item)) {
        auto* node = reinterpret_cast<CDirNode*>(tree.GetItemData(c));
        if (node && node->GetName() == name)
            return c;
    }
    return nullptr;
}

// Uses a list of pending items instead of recursion and leaves out the item itself. The last child
// is taken first: for children a and b, b and what lies below it come before a.
std::vector<HTREEITEM> AllBelow(CTreeCtrl& tree, HTREEITEM item)
{
    std::vector<HTREEITEM> out;
    std::vector<HTREEITEM> pending = Children(tree, item);
    while (!pending.empty()) {
        HTREEITEM c = pending.back();
        pending.pop_back();
        out.push_back(c);
        for (HTREEITEM g : Children(tree, c))
            pending.push_back(g);
    }
    return out;
}

namespace {

// Uses lstat, so a symbolic link counts with its own size and is not followed. Directories on
// another device are left out, entries that cannot be read are skipped, and an iteration error
// ends that directory with the sum so far.
uint64_t Walk(const fs::path& dir, dev_t device, uint64_t cluster,
              std::set<std::pair<dev_t, ino_t>>& links)
{
    uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st{};
        if (lstat(it->path().c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev == device)
                total += Walk(it->path(), device, cluster, links);
            continue;
        }
        // A file with several hard links counts once, at the first name met. The set is passed by
        // reference through the recursion, so names in different directories are matched too.
        if (st.st_nlink > 1 && !links.insert({st.st_dev, st.st_ino}).second)
            continue;
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // Rounds up to whole clusters: with 4096, 1 byte adds 4096, 4097 add 8192 and an empty
        // file adds 0. A cluster of 0 means exact sizes.
        total += cluster ? (size + cluster - 1) / cluster * cluster : size;
    }
    return total;
}

dev_t DriveDevice()
{
    struct stat st{};
    lstat(DriveC().c_str(), &st);
    return st.st_dev;
}

}  // namespace

// The link set is new for each call, so a file linked from two directories counts in both when
// they are totalled separately. A directory off drive C's device gives 0.
uint64_t ExpectedTotal(const fs::path& dir, uint64_t cluster)
{
    struct stat st{};
    if (lstat(dir.c_str(), &st) != 0 || st.st_dev != DriveDevice())
        return 0;
    std::set<std::pair<dev_t, ino_t>> links;
    return Walk(dir, st.st_dev, cluster, links);
}

uint64_t DirectoryCount(const fs::path& dir)
{
    const dev_t device = DriveDevice();
    uint64_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st{};
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        ++n;  // a mount point is listed, but not entered
        // This must come before the iterator advances, since advancing is what would enter the
        // directory.
        if (st.st_dev != device)
            it.disable_recursion_pending();
    }
    return n;
}

}  // namespace sizes_test
