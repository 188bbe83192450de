/*
 * Keeps a tree's items in a locked store and shows them through a binding that exists while a
 * suitable widget is attached. Plain reads and writes lock the store, work on it and return,
 * leaving the view to catch up at a later sync. Selecting, expanding and deleting go to the UI
 * thread and share one pattern: check the item under the lock, release it, notify, lock and check
 * again, change the store, then sync the binding. The lock is dropped around notifications because
 * a handler may call back into the tree and even delete the item in hand.
 */
#include "framework/tree_ctrl.h"

#include <algorithm>

#include "framework/dialog.h"
#include "framework/image_list.h"
#include "framework/text_qt.h"
#include "framework/tree_model.h"
#include "framework/tree_store.h"
#include "framework/tree_view_binding.h"
#include "framework/tree_view_widget.h"
#include "framework/ui_thread.h"

using framework::CallOnUiThread;
using framework::TreeViewWidget;

// The store exists from the start, so items can be inserted and read before a widget is attached;
// m_binding stays null until OnAttached.
CTreeCtrl::CTreeCtrl() : m_store(std::make_unique<TreeStore>()) {}

CTreeCtrl::~CTreeCtrl()
{
    // The binding was built on a reference to the store and works on the view, so it goes first,
    // and on the UI thread, before the members are destroyed.
    CallOnUiThread([&] { m_binding.reset(); });
}

void CTreeCtrl::OnAttached()
{
    // A widget of another type leaves the control without a binding; the store operations still
    // work then.
    auto* view = dynamic_cast<TreeViewWidget*>(Widget());
    if (!view)
        return;
    // The old binding goes before the new one is made, so that two never mirror the same store at
    // once.
    m_binding.reset();
    // TreeViewEvents is a private base, so the conversion has to be made here, inside the class;
    // make_unique could not do it from a plain *this.
    TreeViewEvents& events = *this;
    m_binding = std::make_unique<TreeViewBinding>(*m_store, events, m_imageList, view);
    // A list set before the view existed was just remembered by SetImageList; its icon size is
    // applied now, and the extent is worked out again because it depends on that size.
    if (m_imageList) {
        view->SetIconSize(QSize(m_imageList->Width(), m_imageList->Height()));
        m_binding->Model()->MarkExtentDirty();
        m_binding->UpdateExtent();
    }
}

void CTreeCtrl::OnDetaching()
{
    // Just the mirror goes. The store keeps its items, and a later OnAttached builds a new binding
    // on them.
    m_binding.reset();
}

void CTreeCtrl::SyncView()
{
    // Without a view or off the UI thread this does nothing, and the caller is not told.
    if (m_binding && IsUiThread())
        m_binding->Sync();
}

bool CTreeCtrl::ViewMatchesStore() const
{
    // Without a binding the answer is false, even for an empty store.
    return m_binding && m_binding->Model()->MatchesStore();
}

void CTreeCtrl::SetNotifySinkForTest(std::function<LRESULT(NMTREEVIEWA&)> sink)
{
    m_sink = std::move(sink);
}

LRESULT CTreeCtrl::Notify(NMTREEVIEWA& nm)
{
    // The sender fields are filled here, so callers set just the code, the action and the items.
    nm.hdr.hwndFrom = this;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    if (m_sink)
        return m_sink(nm);
    // The parent is looked up at each call and may be something other than a CDialog; then nobody
    // is told.
    if (auto* dialog = dynamic_cast<CDialog*>(GetParent()))
        return dialog->DispatchNotify(GetDlgCtrlID(), nm);
    // Zero also means consent to ChangeSelection and ExpandOnUi, so a tree without a receiver can
    // still be changed.
    return 0;
}

void CTreeCtrl::NotifySimple(int code)
{
    NMTREEVIEWA nm;
    nm.hdr.code = code;
    Notify(nm);
}

namespace {

// Takes a snapshot of an item for a notification. It takes the lock itself and has released it on
// return, so the handler runs without it.
TVITEMA DescribeItem(TreeStore& store, HTREEITEM h)
{
    TVITEMA item;
    item.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    item.hItem = h;
    const auto lock = store.Lock();
    if (const TreeStore::Item* it = store.Get(h)) {
        // Selection is held once for the whole store, not in the item's own state, so the bit is
        // added here: an expanded item (0x20) that is selected (0x02) reports 0x22.
        item.state = it->state | (store.SelectedSlot() == h.slot ? TVIS_SELECTED : 0);
        item.stateMask = 0xFFFFFFFFu;
        item.lParam = store.DataOf(h.slot);
    } else {
        // A null hItem tells the receiver that the item is gone, for example when a handler
        // deleted the old selection before TVN_SELCHANGED.
        item.hItem = HTREEITEM{};
    }
    return item;
}

// h is alive and not being deleted.
bool IsLive(TreeStore& store, HTREEITEM h)
{
    // The answer holds just until the lock is released, so later steps must cope with an item that
    // has gone since.
    const auto lock = store.Lock();
    return store.GetLive(h) != nullptr;
}

// Scrolls the view, once it has caught up with the store, so that h stands as hint says.
void ScrollToItem(TreeViewBinding* binding, HTREEITEM h, TreeViewWidget::ScrollHint hint)
{
    if (!binding)
        return;
    // An item inserted a moment ago may have no row yet, so the mirror is brought up to date
    // before the index is asked for.
    binding->Sync();
    if (binding->Model()->IndexOf(h).isValid())   // the rows on the way to it made
        binding->View()->ScrollTo(h, hint);
}

// The sibling of a live item h that step (TreeStore::NextSibling or PrevSibling) gives, or none.
HTREEITEM SiblingOf(TreeStore& store, HTREEITEM h, uint32_t (TreeStore::*step)(uint32_t) const)
{
    const auto lock = store.Lock();
    if (!store.GetLive(h))
        return HTREEITEM{};
    // Slot 0 stands for no sibling and must not be turned into a handle.
    uint32_t sibling = (store.*step)(h.slot);
    return sibling ? store.HandleOf(sibling) : HTREEITEM{};
}

} // namespace

// ---------------------------------------------------------------------------------------
// Store operations (any thread)

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCTA* insert)
{
    if (!insert)
        return HTREEITEM{};
    const auto lock = m_store->Lock();
    return m_store->Insert(*insert);
}

HTREEITEM CTreeCtrl::InsertItemAtRow(const TVINSERTSTRUCTA* insert, UINT row)
{
    if (!insert)
        return HTREEITEM{};
    const auto lock = m_store->Lock();
    // Passing the address of row makes the store place the item by position instead of by
    // hInsertAfter.
    return m_store->Insert(*insert, &row);
}

HTREEITEM CTreeCtrl::InsertItem(const std::string& text, HTREEITEM parent, HTREEITEM insertAfter)
{
    TVINSERTSTRUCTA insert;
    insert.hParent = parent;
    insert.hInsertAfter = insertAfter;
    // The mask names the text alone, so the other item fields are left out of the insertion.
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = text;
    return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(UINT mask, const std::string& text, int image, int selectedImage,
                                UINT state, UINT stateMask, LPARAM lParam, HTREEITEM parent,
                                HTREEITEM insertAfter)
{
    TVINSERTSTRUCTA insert;
    insert.hParent = parent;
    insert.hInsertAfter = insertAfter;
    // The mask is passed on as given: a caller that wants the image, state or lParam used must set
    // the matching TVIF bit as well.
    insert.item.mask = mask;
    insert.item.pszText = text;
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    insert.item.state = state;
    insert.item.stateMask = stateMask;
    insert.item.lParam = lParam;
    return InsertItem(&insert);
}

BOOL CTreeCtrl::GetItem(TVITEMA* item) const
{
    if (!item)
        return FALSE;
    const auto lock = m_store->Lock();
    return m_store->GetItem(*item) ? TRUE : FALSE;
}

// The setters for text, image and data come through here with a one-field mask. It sends no
// notification, so a TVIS_EXPANDED bit changed this way reaches the parent through no
// TVN_ITEMEXPANDING.
BOOL CTreeCtrl::SetItem(const TVITEMA* item)
{
    if (!item)
        return FALSE;
    bool expandChanged = false;
    {
        // One lock covers reading the old state, the change and reading the new state, so no other
        // thread can delete the item in between.
        const auto lock = m_store->Lock();
        const TreeStore::Item* before = m_store->GetLive(item->hItem);
        UINT oldState = before ? before->state : 0;
        if (!m_store->SetItem(*item))
            return FALSE;
        expandChanged = ((oldState ^ m_store->GetLive(item->hItem)->state) & TVIS_EXPANDED) != 0;
    }
    (void)expandChanged;   // the next sync hands the state to the view
    return TRUE;
}

std::string CTreeCtrl::GetItemText(HTREEITEM h) const
{
    const auto lock = m_store->Lock();
    // An empty string may be the item's text or the answer for a dead handle. Get, unlike GetLive,
    // also finds an item that is already marked as being deleted.
    return m_store->Get(h) ? m_store->TextOf(h.slot) : std::string();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM h, const std::string& text)
{
    TVITEMA item;
    item.mask = TVIF_TEXT;
    item.hItem = h;
    item.pszText = text;
    return SetItem(&item);
}

// On FALSE both output arguments keep the values the caller gave them.
BOOL CTreeCtrl::GetItemImage(HTREEITEM h, int& image, int& selectedImage) const
{
    const auto lock = m_store->Lock();
    const TreeStore::Item* item = m_store->Get(h);
    if (!item)
        return FALSE;
    // The flag picks the image: false for the normal one, true for the one shown while selected.
    image = m_store->ImageOf(h.slot, false);
    selectedImage = m_store->ImageOf(h.slot, true);
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM h, int image, int selectedImage)
{
    TVITEMA item;
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = h;
    item.iImage = image;
    item.iSelectedImage = selectedImage;
    return SetItem(&item);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM h) const
{
    const auto lock = m_store->Lock();
    const TreeStore::Item* item = m_store->Get(h);
    // A stored 0 and a dead handle look the same to the caller.
    return item ? static_cast<DWORD_PTR>(m_store->DataOf(h.slot)) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM h, DWORD_PTR data)
{
    TVITEMA item;
    item.mask = TVIF_PARAM;
    item.hItem = h;
    item.lParam = static_cast<LPARAM>(data);
    return SetItem(&item);
}

UINT CTreeCtrl::GetItemState(HTREEITEM h, UINT stateMask) const
{
    TVITEMA item;
    item.mask = TVIF_STATE;
    item.hItem = h;
    item.stateMask = stateMask;
    const auto lock = m_store->Lock();
    // A dead handle reads as no state bits set; UserExpandAll relies on this to pass over items
    // deleted by a handler.
    return m_store->GetItem(item) ? item.state : 0;
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM h) const
{
    const auto lock = m_store->Lock();
    const TreeStore::Item* item = m_store->Get(h);
    // cChildren lets an item claim children before they are inserted, so that the parent can list
    // them when it is first expanded.
    return item && (item->childRoot != 0 || item->cChildren != 0) ? TRUE : FALSE;
}

BOOL CTreeCtrl::SetItemToolTip(HTREEITEM h, const std::string& text)
{
    const auto lock = m_store->Lock();
    // The check and the change share one lock, because the tooltip is set by slot and the handle
    // must still own that slot.
    if (!m_store->GetLive(h))
        return FALSE;
    m_store->SetToolTip(h.slot, text);
    return TRUE;
}

HTREEITEM CTreeCtrl::GetRootItem() const
{
    return GetChildItem(TVI_ROOT);
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM h) const
{
    const auto lock = m_store->Lock();
    uint32_t slot = TreeStore::kRootSlot;
    // GetParentSlot also accepts TVI_ROOT and null, and writes the slot whose children are meant;
    // GetRootItem depends on that. A childRoot of 0 means there are no children.
    const TreeStore::Item* item = m_store->GetParentSlot(h, slot);
    if (!item || !item->childRoot)
        return HTREEITEM{};
    return m_store->HandleOf(m_store->FirstChild(slot));
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM h) const
{
    return SiblingOf(*m_store, h, &TreeStore::NextSibling);
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM h) const
{
    return SiblingOf(*m_store, h, &TreeStore::PrevSibling);
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM h) const
{
    const auto lock = m_store->Lock();
    const TreeStore::Item* item = m_store->Get(h);
    // Top-level items hang under the store's own root, which is no item for callers. The null
    // answer is what ends a walk up the ancestors.
    if (!item || item->parent == TreeStore::kRootSlot)
        return HTREEITEM{};
    return m_store->HandleOf(item->parent);
}

HTREEITEM CTreeCtrl::GetSelectedItem() const
{
    const auto lock = m_store->Lock();
    return m_store->Selected();
}

UINT CTreeCtrl::GetCount() const
{
    const auto lock = m_store->Lock();
    return m_store->Count();
}

BOOL CTreeCtrl::SortChildrenCB(const TVSORTCB* sort)
{
    if (!sort)
        return FALSE;
    const auto lock = m_store->Lock();
    // The last argument chooses the order: false uses the given compare function, true the item
    // text. The compare function runs with the lock held, so a slow one holds up other threads
    // that use the tree.
    return m_store->Sort(sort->hParent, sort->lpfnCompare, sort->lParam, false) ? TRUE : FALSE;
}

BOOL CTreeCtrl::SortChildren(HTREEITEM parent)
{
    const auto lock = m_store->Lock();
    return m_store->Sort(parent, nullptr, 0, true) ? TRUE : FALSE;
}

BOOL CTreeCtrl::ForgetSortOrder(HTREEITEM parent)
{
    const auto lock = m_store->Lock();
    uint32_t slot = TreeStore::kRootSlot;
    TreeStore::Item* item = m_store->GetParentSlot(parent, slot);
    if (!item)
        return FALSE;
    // Nothing is sorted here; the remembered order of this one parent is dropped and the rows stay
    // where they are until the next sort.
    m_store->ForgetSortOrder(slot);
    return TRUE;
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int kind)
{
    (void)kind;
    CImageList* previous = nullptr;
    // m_imageList has no lock of its own. Reading and changing it on the UI thread is what keeps
    // callers on different threads apart.
    CallOnUiThread([&] {
        previous = m_imageList;
        m_imageList = list;
        // Without a view the list is just remembered, and OnAttached applies it.
        if (!m_binding)
            return;
        m_binding->Model()->SetImageList(list);
        // A null list leaves the view's icon size as it was.
        if (list)
            m_binding->View()->SetIconSize(QSize(list->Width(), list->Height()));
        // Rows may now need a different size, so the measured extent is out of date. It is marked
        // first, then worked out, then the visible part is repainted.
        m_binding->Model()->MarkExtentDirty();
        m_binding->UpdateExtent();
        m_binding->View()->viewport()->update();
    });
    return previous;
}

CImageList* CTreeCtrl::GetImageList(int kind) const
{
    (void)kind;
    CImageList* list = nullptr;
    CallOnUiThread([&] { list = m_imageList; });
    return list;
}

// ---------------------------------------------------------------------------------------
// Operations that need the view (UI thread)

BOOL CTreeCtrl::ChangeSelection(HTREEITEM h, UINT action)
{
    // The one path for selection changes by the program, the user and deletion. A null h clears
    // the selection; a dead h is refused before any notification.
    HTREEITEM old;
    {
        const auto lock = m_store->Lock();
        if (h && !m_store->GetLive(h))
            return FALSE;
        old = m_store->Selected();
    }
    // Nothing changes in the store, so nobody is notified, but the view may have moved its own
    // selection and is set back to the store's.
    if (old == h) {
        if (m_binding)
            m_binding->ApplySelection();
        return TRUE;
    }
    NMTREEVIEWA changing;
    changing.hdr.code = TVN_SELCHANGING;
    changing.action = action;
    changing.itemOld = DescribeItem(*m_store, old);
    changing.itemNew = DescribeItem(*m_store, h);
    // A nonzero answer refuses the change. The store has not been touched yet, so there is nothing
    // to undo in it.
    if (Notify(changing) != 0) {
        if (m_binding)
            m_binding->ApplySelection();   // refused: the view goes back
        return FALSE;
    }
    {
        const auto lock = m_store->Lock();
        if (h && !m_store->GetLive(h))
            return FALSE;   // deleted by the handler
        m_store->SetSelected(h);
    }
    // The sync comes first so that a newly inserted h has a row to refresh. Both items are
    // redrawn, as an item can have a separate image while selected.
    if (m_binding) {
        m_binding->Sync();
        m_binding->Model()->RefreshItem(old);
        m_binding->Model()->RefreshItem(h);
    }
    NMTREEVIEWA changed;
    changed.hdr.code = TVN_SELCHANGED;
    changed.action = action;
    // Both items are described afresh: TVIS_SELECTED has now moved from the old one to the new
    // one.
    changed.itemOld = DescribeItem(*m_store, old);
    changed.itemNew = DescribeItem(*m_store, h);
    Notify(changed);
    return TRUE;
}

void CTreeCtrl::OnViewSelection(HTREEITEM h, UINT action)
{
    // The result can be dropped, because on a refusal ChangeSelection has already restored the
    // view.
    ChangeSelection(h, action);
}

void CTreeCtrl::OpenCollapsedAncestors(HTREEITEM h)
{
    // The list is built from the bottom up: for C inside B inside A it holds B, A, and the reverse
    // walk opens A, then B. It is complete before anything opens, since the expansion handlers may
    // change the tree.
    std::vector<HTREEITEM> ancestors;
    for (HTREEITEM p = GetParentItem(h); p; p = GetParentItem(p))
        ancestors.push_back(p);
    // From the top down, so that each opens inside an open parent.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        if (!(GetItemState(*it, TVIS_EXPANDED) & TVIS_EXPANDED))
            ExpandOnUi(*it, TVE_EXPAND, false);
}

BOOL CTreeCtrl::SelectItem(HTREEITEM h)
{
    BOOL result = FALSE;
    // The lambda writes to locals of this frame by reference, which works because CallOnUiThread
    // returns after the lambda has finished, also for a call from a worker.
    CallOnUiThread([&] {
        if (m_binding)
            m_binding->Sync();
        // The caret item is made visible: its collapsed ancestors open.
        if (h)
            OpenCollapsedAncestors(h);
        result = ChangeSelection(h, TVC_UNKNOWN);
        // The handlers of the selection change may have deleted h, so its row is looked up again
        // before scrolling.
        if (result && h && m_binding && m_binding->Model()->IndexOf(h).isValid())
            m_binding->View()->ScrollTo(h);
    });
    return result;
}

BOOL CTreeCtrl::SelectSetFirstVisible(HTREEITEM h)
{
    BOOL result = FALSE;
    CallOnUiThread([&] {
        if (!IsLive(*m_store, h))
            return;
        // The result tells whether the item exists, not whether the view moved: it is TRUE without
        // a view too. Unlike EnsureVisible, this does not open collapsed ancestors.
        result = TRUE;
        ScrollToItem(m_binding.get(), h, TreeViewWidget::ScrollHint::PositionAtTop);
    });
    return result;
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM h)
{
    BOOL result = FALSE;
    CallOnUiThread([&] {
        if (!IsLive(*m_store, h))
            return;
        result = TRUE;
        // The ancestors open before the scroll, because an item under a collapsed parent has no
        // visible row to scroll to.
        OpenCollapsedAncestors(h);
        ScrollToItem(m_binding.get(), h, TreeViewWidget::ScrollHint::EnsureVisible);
    });
    return result;
}

HTREEITEM CTreeCtrl::GetFirstVisibleItem() const
{
    HTREEITEM result;
    CallOnUiThread([&] {
        // Without a view nothing is scrolled, so the first top-level item stands in.
        if (!m_binding) {
            result = GetRootItem();
            return;
        }
        m_binding->Sync();
        // The point lies just inside the top left corner of the view. If no item is there, as in
        // an empty tree, the first top-level item is the answer, or null when there is none.
        const HTREEITEM first = m_binding->View()->ItemAt(QPoint(1, 1));
        result = first ? first : GetRootItem();
    });
    return result;
}

BOOL CTreeCtrl::ExpandOnUi(HTREEITEM h, UINT action, bool byUser)
{
    // State and children are copied out under the lock, since the item pointer must not be used
    // once the lock is released for the handlers.
    UINT state;
    bool hasChildren;
    {
        const auto lock = m_store->Lock();
        const TreeStore::Item* item = m_store->GetLive(h);
        if (!item)
            return FALSE;
        state = item->state;
        hasChildren = item->childRoot != 0 || item->cChildren != 0;
    }
    bool expanded = (state & TVIS_EXPANDED) != 0;
    // The mask keeps the two low bits and drops modifiers: TVE_COLLAPSE with TVE_COLLAPSERESET is
    // 0x8001, and 0x8001 & 3 gives 1, a plain collapse. A toggle (3) becomes a collapse or an
    // expansion according to the present state.
    UINT what = action & TVE_TOGGLE;
    if (what == TVE_TOGGLE)
        what = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    // The children flag is enough to go on, so that the TVN_ITEMEXPANDING handler gets its chance
    // to insert the real children.
    if (what == TVE_EXPAND && !hasChildren)
        return FALSE;
    // The two directions differ: collapsing a collapsed item fails, while expanding an expanded
    // one goes on and answers TRUE.
    if (what == TVE_COLLAPSE && !expanded)
        return FALSE;
    // A program's expansion notifies only the first time, as Win32 does.
    bool notify = byUser || (what == TVE_EXPAND && !(state & TVIS_EXPANDEDONCE));
    if (notify) {
        NMTREEVIEWA nm;
        nm.hdr.code = TVN_ITEMEXPANDING;
        nm.action = what;
        nm.itemNew = DescribeItem(*m_store, h);
        // A refusal leaves before TVIS_EXPANDEDONCE is set, so the program's next attempt notifies
        // again.
        if (Notify(nm) != 0)
            return FALSE;
    }
    {
        const auto lock = m_store->Lock();
        TreeStore::Item* item = m_store->GetLive(h);
        if (!item)
            return FALSE;   // deleted by the handler
        // A collapse clears TVIS_EXPANDED alone. TVIS_EXPANDEDONCE stays, which keeps later
        // expansions by the program silent.
        if (what == TVE_EXPAND)
            item->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        else
            item->state &= ~TVIS_EXPANDED;
    }
    // Children inserted by the handler must have rows before the view opens their parent, hence
    // the sync first.
    if (m_binding) {
        m_binding->Sync();
        m_binding->SetExpanded(h, what == TVE_EXPAND);
    }
    // notify was decided before the state changed, so the two notifications come as a pair;
    // testing TVIS_EXPANDEDONCE again here would lose the second one for the program's first
    // expansion.
    if (notify) {
        NMTREEVIEWA nm;
        nm.hdr.code = TVN_ITEMEXPANDED;
        nm.action = what;
        nm.itemNew = DescribeItem(*m_store, h);
        Notify(nm);
    }
    return TRUE;
}

BOOL CTreeCtrl::Expand(HTREEITEM h, UINT action)
{
    BOOL result = FALSE;
    CallOnUiThread([&] {
        if (m_binding)
            m_binding->Sync();
        result = ExpandOnUi(h, action, false);
    });
    return result;
}

void CTreeCtrl::UserExpand(HTREEITEM h, UINT action)
{
    // There is no switch of thread here: the view's events and the simulate helpers call this on
    // the UI thread already.
    if (m_binding)
        m_binding->Sync();
    ExpandOnUi(h, action, true);
}

void CTreeCtrl::UserExpandAll(HTREEITEM h)
{
    // The pointer is kept to compare with m_binding at the end, since handlers run during the
    // loop. It must not be used after that unless the two still match.
    TreeViewBinding* binding = m_binding.get();
    if (binding)
        binding->BeginManyExpansions();
    // Depth first, in tree order; an explicit stack, as trees can be deep.
    std::vector<HTREEITEM> pending{h};
    while (!pending.empty()) {
        const HTREEITEM item = pending.back();
        pending.pop_back();
        if (!(GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED))
            UserExpand(item, TVE_EXPAND);   // the handler may list its children now, or refuse
        // Still collapsed means refused, without children, or deleted by a handler; in each case
        // there is nothing below to visit. An item that was open before is not notified, but its
        // children are still visited.
        if (!(GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED))
            continue;
        // Marks where this item's children begin, so that the reversal leaves the waiting items
        // beneath them alone. Children A, B, C are pushed in that order and reversed to C, B, A,
        // so A is popped first.
        const std::size_t first = pending.size();
        for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
            pending.push_back(child);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    }
    if (binding && binding == m_binding.get())   // not a view the handlers replaced
        binding->EndManyExpansions();
}

BOOL CTreeCtrl::DeleteOnUi(HTREEITEM h, bool reselect)
{
    // Deletes in a fixed order: move the selection out, unlink the subtree, update the view,
    // report the items, free them. Both handles start null, which means no selection to move and
    // nothing to select instead.
    HTREEITEM selected, replacement;
    {
        const auto lock = m_store->Lock();
        const TreeStore::Item* item = m_store->GetLive(h);
        if (!item)
            return FALSE;
        selected = m_store->Selected();
        // Is the selection inside the subtree?
        bool inside = false;
        // Walks from the selected item up to the top level. Meeting h on the way means the
        // selection is h itself or lies below it.
        for (HTREEITEM s = selected; s; ) {
            if (s == h) {
                inside = true;
                break;
            }
            const TreeStore::Item* it = m_store->Get(s);
            s = it && it->parent != TreeStore::kRootSlot ? m_store->HandleOf(it->parent) : HTREEITEM{};
        }
        // From here on a non-null selected means that the selection has to leave the subtree.
        if (!inside) {
            selected = HTREEITEM{};
        } else if (reselect) {
            // The replacement is taken from around h, not around the selected item, which may lie
            // deep in the subtree and go with it. Without reselect it stays null and the selection
            // is cleared.
            if (uint32_t next = m_store->NextSibling(h.slot))
                replacement = m_store->HandleOf(next);
            else if (uint32_t previous = m_store->PrevSibling(h.slot))
                replacement = m_store->HandleOf(previous);
            else if (item->parent != TreeStore::kRootSlot)
                replacement = m_store->HandleOf(item->parent);
        }
    }
    if (selected)
        ChangeSelection(replacement, TVC_UNKNOWN);
    {
        const auto lock = m_store->Lock();
        // After this the subtree's items are marked as deleting, so GetLive no longer finds them
        // and handlers cannot select, set or expand them. Their records are still needed for the
        // reports below.
        if (!m_store->Unlink(h))
            return FALSE;   // a selection handler deleted it already
        // The selection must not point into a subtree about to be freed. This last clearing sends
        // no notification.
        const TreeStore::Item* still = m_store->Get(m_store->Selected());
        if (still && still->deleting)
            m_store->SetSelected(HTREEITEM{});   // the handler refused to move it
    }
    // One removal of the top row; the mirror drops the whole subtree with it.
    if (m_binding)
        m_binding->Sync();
    // Every item is reported (the parent frees its own records here), in a tight loop: the
    // receiver is looked up once, the item data is taken a batch at a time, so that a big
    // subtree needs no list of it whole.
    NMTREEVIEWA nm;
    nm.hdr.code = TVN_DELETEITEM;
    nm.hdr.hwndFrom = this;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
    // As in Notify, a test sink takes the place of the dialog.
    auto* dialog = m_sink ? nullptr : dynamic_cast<CDialog*>(GetParent());
    int id = GetDlgCtrlID();
    constexpr std::size_t kReportBatch = 1024;
    std::vector<TreeStore::Doomed> batch;
    batch.reserve(kReportBatch);
    uint32_t from = 0;
    // Each round takes at most 1024 items and returns where to go on, 0 when done; 2500 items thus
    // need at least three rounds. The lock is held while a batch is taken and not while its
    // handlers run.
    do {
        batch.clear();
        {
            const auto lock = m_store->Lock();
            from = m_store->TakeDoomed(h, from, kReportBatch, batch);
        }
        for (const TreeStore::Doomed& d : batch) {
            nm.itemOld.hItem = d.handle;
            nm.itemOld.lParam = d.lParam;
            if (m_sink)
                m_sink(nm);
            else if (dialog)
                dialog->DispatchNotify(id, nm);
            nm.hdr.code = TVN_DELETEITEM;   // a handler may have scribbled on its copy
            nm.hdr.hwndFrom = this;
        }
    } while (from);
    const auto lock = m_store->Lock();
    // Freeing waits until the last batch is reported, because TakeDoomed goes on from h between
    // batches.
    m_store->Free(h);
    return TRUE;
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM h)
{
    BOOL result = FALSE;
    CallOnUiThread([&] {
        // TVI_ROOT is no item of its own and stands for the whole tree here.
        if (h == TVI_ROOT)
            result = DeleteAllOnUi();
        else
            result = DeleteOnUi(h, true);
    });
    return result;
}

BOOL CTreeCtrl::DeleteAllOnUi()
{
    // Clearing the selection once, and deleting without reselection, keeps it from hopping from
    // one top-level item to the next with a notification each time.
    if (GetSelectedItem())
        ChangeSelection(HTREEITEM{}, TVC_UNKNOWN);
    // The first top-level item is asked for anew each time, as the last one is gone and handlers
    // may have changed the rest. A failed deletion ends the loop, which could otherwise meet the
    // same item forever.
    for (HTREEITEM top = GetRootItem(); top; top = GetRootItem())
        if (!DeleteOnUi(top, false))
            break;
    return TRUE;
}

BOOL CTreeCtrl::DeleteAllItems()
{
    BOOL result = FALSE;
    CallOnUiThread([&] { result = DeleteAllOnUi(); });
    return result;
}

void CTreeCtrl::SetTreeStyle(UINT style)
{
    CallOnUiThread([&] {
        if (m_binding) {
            // The style goes straight to the view and is not kept in this object. Lines at the
            // root change how far rows are indented, so the extent is measured again.
            m_binding->View()->SetRootDecorated((style & TVS_LINESATROOT) != 0);
            m_binding->Model()->MarkExtentDirty();
            m_binding->UpdateExtent();
        }
    });
}

// ---------------------------------------------------------------------------------------
// Test helpers: what the user's mouse and keyboard do.

void CTreeCtrl::SimulateDoubleClick(HTREEITEM h)
{
    CallOnUiThread([&] {
        // The order follows a real double click: NM_CLICK and the selection, then NM_DBLCLK, then
        // the toggle. A null h acts as a click beside the items and just sends the two
        // notifications.
        SimulateClick(h);
        NotifySimple(NM_DBLCLK);
        if (h)
            UserExpand(h, TVE_TOGGLE);
    });
}

void CTreeCtrl::SimulateRightClick(HTREEITEM h)
{
    (void)h;
    // The selection stays as it is, whichever item is given.
    CallOnUiThread([&] { NotifySimple(NM_RCLICK); });
}

void CTreeCtrl::SimulateClick(HTREEITEM h)
{
    CallOnUiThread([&] {
        // NM_CLICK goes out before the selection changes, so its handler still sees the old
        // selection.
        NotifySimple(NM_CLICK);
        if (h)
            ChangeSelection(h, TVC_BYMOUSE);
    });
}

void CTreeCtrl::SimulateToggleByUser(HTREEITEM h)
{
    // Counts as the user's action, so it notifies even when the item has been expanded before.
    CallOnUiThread([&] { UserExpand(h, TVE_TOGGLE); });
}
