// CTreeCtrl: the tree control. An item store with handles, shown through a Qt model/view.
//
// Threads: every operation may be called from any thread and has finished when it returns.
// The store has its own lock; the view is a mirror brought up to date on the UI thread, in
// batches, a few times a second while changes arrive. Operations that need the view
// (Expand, SelectItem, EnsureVisible, SelectSetFirstVisible, DeleteItem) run on the UI
// thread (a worker's call waits for it). Notifications go to the parent dialog on the UI
// thread; no code of the program runs under the store's lock except a sort comparison and a
// text function (PFNTVTEXT), which only read item data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/tree_types.h"
#include "framework/tree_view_binding.h"
#include "framework/win_types.h"
#include "framework/wnd.h"

class CImageList;
class TreeStore;
class TreeViewBinding;

class CTreeCtrl : public CWnd, private TreeViewEvents {
public:
    CTreeCtrl();
    ~CTreeCtrl() override;

    // TVM_INSERTITEM. Returns the new item, or null when the parent or the sibling does
    // not exist (any more). TVI_SORT inserts in text order.
    HTREEITEM InsertItem(const TVINSERTSTRUCTA* insert);
    HTREEITEM InsertItem(const std::string& text, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM insertAfter = TVI_LAST);
    HTREEITEM InsertItem(UINT mask, const std::string& text, int image, int selectedImage,
                         UINT state, UINT stateMask, LPARAM lParam, HTREEITEM parent,
                         HTREEITEM insertAfter);
    // As InsertItem, but at row among the parent's children (after the last past the end),
    // insert->hInsertAfter aside: for a caller that knows where a sort will want the item.
    HTREEITEM InsertItemAtRow(const TVINSERTSTRUCTA* insert, UINT row);

    // TVM_GETITEM / TVM_SETITEM on item->hItem with item->mask. FALSE for a dead handle.
    BOOL GetItem(TVITEMA* item) const;
    BOOL SetItem(const TVITEMA* item);
    std::string GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, const std::string& text);
    BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
    DWORD_PTR GetItemData(HTREEITEM item) const;   // 0 for a dead handle
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    UINT GetItemState(HTREEITEM item, UINT stateMask) const;
    BOOL ItemHasChildren(HTREEITEM item) const;   // the children flag or real children
    // Tooltip of the item (the drive item shows its native folder).
    BOOL SetItemToolTip(HTREEITEM item, const std::string& text);

    // Navigation. All answer null when there is no such item or the handle is dead.
    HTREEITEM GetRootItem() const;                     // first top-level item
    HTREEITEM GetChildItem(HTREEITEM item) const;      // TVI_ROOT/null: first top-level item
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;     // null for a top-level item
    HTREEITEM GetSelectedItem() const;
    HTREEITEM GetFirstVisibleItem() const;
    UINT GetCount() const;

    // TVM_SELECTITEM (TVGN_CARET). Sends TVN_SELCHANGING/TVN_SELCHANGED (action
    // TVC_UNKNOWN) when the selection changes; null clears the selection.
    BOOL SelectItem(HTREEITEM item);
    // Scrolls so that item is the first visible one (TVGN_FIRSTVISIBLE).
    BOOL SelectSetFirstVisible(HTREEITEM item);
    BOOL EnsureVisible(HTREEITEM item);

    // TVM_EXPAND. As Win32 does: the first expansion of an item by this call sends
    // TVN_ITEMEXPANDING/TVN_ITEMEXPANDED and marks it TVIS_EXPANDEDONCE; later calls change
    // the state without notifying. The user's expansions and collapses (mouse, keyboard,
    // double-click) always notify, the expanding notification before the change.
    BOOL Expand(HTREEITEM item, UINT action);

    // TVM_SORTCHILDRENCB: sorts the children of parent (TVI_ROOT for the top level), one
    // level, stable, by compare over the items' data. A child's sort key is taken to
    // change only when the child is inserted or set (SetItem, SetItemText, ...): children
    // left untouched since the last sort with the same compare and lParamSort stay in
    // order, so re-sorting after one insertion costs O(log n) comparisons.
    BOOL SortChildrenCB(const TVSORTCB* sort);
    // TVM_SORTCHILDREN: by item text (byte order of the code page, case-insensitive).
    BOOL SortChildren(HTREEITEM parent);
    // The children's sort keys may have changed without their items being set (the compare
    // reads data that changes on its own, as a growing total): the next sort of parent's
    // children compares them all.
    BOOL ForgetSortOrder(HTREEITEM parent);

    // TVM_DELETEITEM: deletes the item and its whole subtree. Each deleted item is reported
    // with TVN_DELETEITEM (itemOld.hItem, itemOld.lParam), children before their parent,
    // on the UI thread. Deleting the selected item selects its next sibling, else the
    // previous one, else the parent (TVN_SELCHANGED first). FALSE for a dead handle.
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems();

    // TVM_SETIMAGELIST. The list is used on the UI thread; it must outlive the tree.
    CImageList* SetImageList(CImageList* list, int kind = TVSIL_NORMAL);
    CImageList* GetImageList(int kind = TVSIL_NORMAL) const;

    // Tree styles (TVS_*) of the control; the template's style when bound.
    void SetTreeStyle(UINT style);

    // Brings the view up to date now (UI thread). Tests, and the UI operations above.
    void SyncView();
    // True when every item of the store is mirrored by the view's model (UI thread).
    bool ViewMatchesStore() const;

    // Test helpers: what a user's mouse does on an item (UI thread).
    void SimulateDoubleClick(HTREEITEM item);
    void SimulateRightClick(HTREEITEM item);
    void SimulateClick(HTREEITEM item);          // NM_CLICK, then selects by mouse
    void SimulateToggleByUser(HTREEITEM item);   // expand button / keyboard

    // Test hook: receives the notifications instead of the parent dialog.
    void SetNotifySinkForTest(std::function<LRESULT(NMTREEVIEWA&)> sink);

    // Framework internals.
    TreeStore& Store() const { return *m_store; }

protected:
    void OnAttached() override;
    void OnDetaching() override;

private:
    LRESULT Notify(NMTREEVIEWA& nm);
    // TreeViewEvents: what the user does in the view.
    void NotifySimple(int code) override;
    void OnViewSelection(HTREEITEM item, UINT action) override;
    void UserExpand(HTREEITEM item, UINT action) override;
    void UserExpandAll(HTREEITEM item) override;
    BOOL ChangeSelection(HTREEITEM item, UINT action);
    BOOL ExpandOnUi(HTREEITEM item, UINT action, bool byUser);
    // Expands every collapsed ancestor of item (UI thread).
    void OpenCollapsedAncestors(HTREEITEM item);
    // UserExpandAll: the user's expansion of item and everything below it (* of the numeric
    // keypad): each collapsed item with children is expanded as by the user, notifying, before
    // its children.
    BOOL DeleteOnUi(HTREEITEM item, bool reselect);
    BOOL DeleteAllOnUi();

    std::unique_ptr<TreeStore> m_store;
    std::unique_ptr<TreeViewBinding> m_binding;
    CImageList* m_imageList = nullptr;
    std::function<LRESULT(NMTREEVIEWA&)> m_sink;
};
