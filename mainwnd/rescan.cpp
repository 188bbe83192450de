// When drives are scanned and rescanned: the first double-click on a drive, and later checks
// on the selected drive item once its watch has seen a change or a right-click asked.
#include "mainwnd/main_dialog.h"

#include <cstdint>

#include "framework/ui_thread.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/search_thread.h"

namespace {

// The UI thread's pause after starting a drive's first scan, before it queues the drive item's
// expansion: the scanner starts on its first listing meanwhile, so the expansion finds it under
// way. Its tree requests wait for the UI thread during the pause.
constexpr uint32_t kFirstScanHeadStartMs = 100;
// The same pause after starting a rescan, before the old drive item is swapped for the fresh
// one; shorter, since the user is waiting on an item that is already shown.
constexpr uint32_t kRescanHeadStartMs = 10;

CDirNode* SelectedNode(const NMTREEVIEW& selection)
{
    if (!selection.itemNew.hItem)
        return nullptr;
    return reinterpret_cast<CDirNode*>(selection.itemNew.lParam);
}

int SlotOf(char letter) { return letter - 'A'; }

bool IsDriveLetter(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool CMainDialog::StartScanner(int slot, const std::string& path, HTREEITEM item)
{
    // The scanner puts itself into the slot.
    auto* scanner = new CSearchThread(this, &m_scanners[slot], &m_tree, path, item);
    if (scanner->CreateThread())
        return true;
    m_slotLock.Lock();
    m_scanners[slot].store(nullptr);
    m_slotLock.Unlock();
    return false;  // the object waits for a body that never ran; it cannot be deleted
}

void CMainDialog::StartDriveScan()
{
    CDirNode* node = SelectedNode(m_selection);
    if (!node)
        return;
    HTREEITEM selected = m_selection.itemNew.hItem;

    // Only an item on a lettered drive; the letter names the slot.
    std::string path = node->GetPath();
    if (path.size() < 3 || path[2] != '\\' || !IsDriveLetter(path[0]))
        return;

    // A drive is set up once, by its first double-click.
    int slot = SlotOf(path[0]);
    if (m_scanners[slot].load() || m_watchHandles[slot])
        return;

    // The slot is marked taken while the watch and the scanner are made.
    m_scanners[slot].store(StartingMarker());

    // The drive's change watch; kept even when it failed, so the drive is never set up again.
    m_watchHandles[slot] = platform::FindFirstChangeNotificationA(
        path, true,
        platform::FILE_NOTIFY_CHANGE_FILE_NAME | platform::FILE_NOTIFY_CHANGE_DIR_NAME |
            platform::FILE_NOTIFY_CHANGE_SIZE);

    if (!StartScanner(slot, path, selected))
        return;

    // A placeholder child so the item can be expanded at once.
    auto* dummyNode = new CDirNode(path, path + "Dummy\\", 0);
    HTREEITEM dummy = m_tree.InsertItem(TVIF_TEXT | TVIF_PARAM, "Dummy", 0, 0, 0, 0,
                                        reinterpret_cast<LPARAM>(dummyNode), selected, TVI_LAST);
    if (!dummy)
        delete dummyNode;

    platform::Sleep(kFirstScanHeadStartMs);

    // After the current notification: expand, and drop the placeholder.
    CTreeCtrl* tree = &m_tree;
    PostToUiThread([tree, selected, dummy] {
        tree->Expand(selected, TVE_EXPAND);
        if (dummy)
            tree->DeleteItem(dummy);
    });
}

void CMainDialog::CheckForRescan()
{
    // Only a selected drive item.
    CDirNode* node = SelectedNode(m_selection);
    if (!node)
        return;
    HTREEITEM selected = m_selection.itemNew.hItem;
    std::string root = node->GetPath();
    if (root.size() != 3 || !IsDriveLetter(root[0]))
        return;

    // Has the watch seen a change, or a right-click asked? A failed or missing watch makes the
    // wait fail, whatever the event says.
    int slot = SlotOf(root[0]);
    platform::Waitable* objects[2] = {m_watchHandles[slot], m_rescanEvent.get()};
    uint32_t result = platform::WaitForMultipleObjects(objects, 0);

    // The drive's free and total space are read afresh either way.
    if (CDriveInfo* drive = node->GetDrive())
        drive->Refresh();

    if (result == platform::WAIT_TIMEOUT || result == platform::WAIT_FAILED)
        return;

    // A drive being scanned keeps its change pending.
    if (m_scanners[slot].load())
        return;

    // The request is taken: a right-click counts once.
    m_rescanEvent->Reset();

    // Re-arm the watch.
    while (platform::WaitForSingleObject(m_watchHandles[slot], 0) == platform::WAIT_OBJECT_0)
        platform::FindNextChangeNotification(m_watchHandles[slot]);

    // A fresh drive item in the place of the selected one.
    HTREEITEM previous = m_tree.GetPrevSiblingItem(selected);
    auto* freshNode = new CDirNode(root, root, 0);
    TVINSERTSTRUCT insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = previous ? previous : TVI_FIRST;
    insert.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM;
    insert.item.pszText = root;
    insert.item.cChildren = 1;
    insert.item.lParam = reinterpret_cast<LPARAM>(freshNode);
    HTREEITEM fresh = m_tree.InsertItem(&insert);
    if (!fresh) {
        delete freshNode;
        return;
    }

    if (!StartScanner(slot, root, fresh))
        return;

    platform::Sleep(kRescanHeadStartMs);

    // After the current notification: the old item goes with all its nodes.
    CTreeCtrl* tree = &m_tree;
    PostToUiThread([tree, selected, fresh] {
        tree->DeleteItem(selected);
        tree->Expand(fresh, TVE_EXPAND);
    });
}
