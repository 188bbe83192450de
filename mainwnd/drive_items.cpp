// The main window's tree operations outside a scan: a drive's top-level item, and the removal
// of the selected item or of the item of a path.
#include <string>
#include <vector>

#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "platform/drives.h"
#include "sizes/dir_node.h"
#include "sizes/search_thread.h"

unsigned CMainDialog::AddDriveItem(const std::string& letter)
{
    const std::string root = letter.substr(0, 1) + ":\\";
    CDirNode* node = new CDirNode(root, root, 0);
    const std::string label = node->FormatLabel();
    const unsigned type = platform::GetDriveTypeA(root);

    // Appended at the end of the top level, its picture the drive type's.
    TVINSERTSTRUCTA insert;
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    insert.item.pszText = label;
    insert.item.iImage = insert.item.iSelectedImage = m_driveImage[type < 7 ? type : 0];
    insert.item.cChildren = 1;
    insert.item.lParam = reinterpret_cast<LPARAM>(node);
    HTREEITEM item = m_tree.InsertItem(&insert);
    if (!item)
        delete node;
    else
        m_tree.SetItemToolTip(item, platform::NativeRoot(root[0]));  // which folder the letter is

    return type;
}

namespace {

// Takes the nodes of item and everything below it off their items, so that the deletion
// frees none of them.
void DetachNodes(CTreeCtrl& tree, HTREEITEM item, std::vector<CDirNode*>& nodes)
{
    std::vector<HTREEITEM> pending{item};
    while (!pending.empty()) {
        HTREEITEM current = pending.back();
        pending.pop_back();
        if (CDirNode* node = reinterpret_cast<CDirNode*>(tree.GetItemData(current))) {
            nodes.push_back(node);
            tree.SetItemData(current, 0);
        }
        for (HTREEITEM c = tree.GetChildItem(current); c; c = tree.GetNextSiblingItem(c))
            pending.push_back(c);
    }
}

}  // namespace

// A drive whose scanner still runs: the removed items disappear at once, but their nodes live
// until the scanner has ended, since it may be writing the ones on its current path.
void CMainDialog::RemoveItem(HTREEITEM item)
{
    const CDirNode* node = reinterpret_cast<const CDirNode*>(m_tree.GetItemData(item));
    const std::string path = node ? node->GetPath() : std::string();
    const char letter = path.empty() ? 0 : path[0];

    // Under the slot lock the drive's scanner cannot end meanwhile; while it runs, its tree
    // lock keeps it from inserting below the item being removed.
    m_slotLock.Lock();
    CSearchThread* scanner = letter >= 'A' && letter <= 'Z' ? m_scanners[letter - 'A'].load()
                                                           : nullptr;
    if (scanner && scanner != StartingMarker()) {
        scanner->LockTree();
        std::vector<CDirNode*> nodes;
        DetachNodes(m_tree, item, nodes);
        m_tree.DeleteItem(item);
        scanner->DeferRelease(std::move(nodes));
        scanner->UnlockTree();
    } else {
        m_tree.DeleteItem(item);
    }
    m_slotLock.Unlock();

    // A selection inside the removed items has moved, and its change has been stored; read the
    // stored item afresh. With no item left selected, nothing is selected any more.
    m_selection.itemNew.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE |
                               TVIF_PARAM | TVIF_STATE | TVIF_CHILDREN;
    if (!m_tree.GetItem(&m_selection.itemNew))
        m_selection.itemNew = TVITEMA{};
}

void CMainDialog::RemoveSelectedItem()
{
    CallOnUiThread([this] { RemoveItem(m_selection.itemNew.hItem); });
}

void CMainDialog::RemoveItemOfPath(const std::string& dirPath)
{
    CallOnUiThread([&] {
        // Walk down the tree along the path: every level's node path is a prefix of it.
        HTREEITEM item = m_tree.GetRootItem();
        while (item) {
            auto* node = reinterpret_cast<CDirNode*>(m_tree.GetItemData(item));
            std::string path = node ? node->GetPath() : std::string();
            if (path == dirPath) {
                // The tree moves a selection inside it to a neighbour, as for the selected item.
                RemoveItem(item);
                return;
            }
            if (!path.empty() && dirPath.compare(0, path.size(), path) == 0)
                item = m_tree.GetChildItem(item);
            else
                item = m_tree.GetNextSiblingItem(item);
        }
        // Gone, or rescanned away: nothing to remove.
    });
}
