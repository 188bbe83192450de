#include "framework/tree_store.h"

#include <algorithm>
#include <unordered_set>

int CompareItemText(const std::string& a, const std::string& b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TreeStore::TreeStore()
{
    items.resize(1);
    items[0].used = true;
    items[0].generation = kRootGeneration;
}

TreeStore::Item* TreeStore::Get(HTREEITEM h)
{
    if (h.slot == kRootSlot || h.slot >= items.size())
        return nullptr;
    Item& item = items[h.slot];
    return item.used && item.generation == h.generation ? &item : nullptr;
}

const TreeStore::Item* TreeStore::Get(HTREEITEM h) const
{
    return const_cast<TreeStore*>(this)->Get(h);
}

TreeStore::Item* TreeStore::GetLive(HTREEITEM h)
{
    Item* item = Get(h);
    return item && !item->deleting ? item : nullptr;
}

TreeStore::Item* TreeStore::GetParentSlot(HTREEITEM h, uint32_t& slot)
{
    if (!h || h == TVI_ROOT) {
        slot = kRootSlot;
        return &items[kRootSlot];
    }
    Item* item = GetLive(h);
    if (item)
        slot = h.slot;
    return item;
}

HTREEITEM TreeStore::HandleOf(uint32_t slot) const
{
    if (slot == kRootSlot || slot >= items.size() || !items[slot].used)
        return HTREEITEM{};
    return HTREEITEM{slot, items[slot].generation};
}

uint32_t TreeStore::Allocate()
{
    uint32_t slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        slot = static_cast<uint32_t>(items.size());
        items.emplace_back();
    }
    Item& item = items[slot];
    uint32_t generation = item.generation + 1;
    if (generation == 0 || generation == 0xFFFFFFFFu)
        generation = 1;
    item = Item{};
    item.generation = generation;
    item.used = true;
    return slot;
}

void TreeStore::MarkChildren(uint32_t slot)
{
    if (!journalOn)
        return;
    Item& item = items[slot];
    if (item.journalChildren)
        return;
    bool wasEmpty = journalChildren.empty() && journalData.empty();
    item.journalChildren = true;
    journalChildren.push_back(slot == kRootSlot ? HTREEITEM{kRootSlot, items[0].generation}
                                                : HTREEITEM{slot, item.generation});
    if (wasEmpty && onFirstChange)
        onFirstChange();
}

void TreeStore::MarkData(uint32_t slot)
{
    if (!journalOn || slot == kRootSlot)
        return;
    Item& item = items[slot];
    if (item.journalData)
        return;
    bool wasEmpty = journalChildren.empty() && journalData.empty();
    item.journalData = true;
    journalData.push_back(HTREEITEM{slot, item.generation});
    if (wasEmpty && onFirstChange)
        onFirstChange();
}

void TreeStore::Touch(uint32_t slot)
{
    Item& item = items[slot];
    Item& parent = items[item.parent];
    if (!parent.sortValid || item.inParentTouched)
        return;
    item.inParentTouched = true;
    parent.touched.push_back(slot);
    // Past a few changes a full sort is as cheap; stop remembering.
    if (parent.touched.size() > 64 && parent.touched.size() * 8 > parent.children.size()) {
        parent.sortValid = false;
        for (uint32_t t : parent.touched)
            items[t].inParentTouched = false;
        parent.touched.clear();
    }
}

void TreeStore::Renumber(uint32_t parentSlot, std::size_t from)
{
    std::vector<uint32_t>& children = items[parentSlot].children;
    for (std::size_t i = from; i < children.size(); ++i)
        items[children[i]].row = static_cast<uint32_t>(i);
}

HTREEITEM TreeStore::Insert(const TVINSERTSTRUCTA& insert)
{
    uint32_t parentSlot = kRootSlot;
    if (!GetParentSlot(insert.hParent, parentSlot))
        return HTREEITEM{};
    const TVITEMA& src = insert.item;
    uint32_t slot = Allocate();
    Item& item = items[slot];
    item.parent = parentSlot;
    if (src.mask & TVIF_TEXT)
        item.text = src.pszText;
    if (src.mask & TVIF_IMAGE)
        item.image = src.iImage;
    if (src.mask & TVIF_SELECTEDIMAGE)
        item.selectedImage = src.iSelectedImage;
    if (src.mask & TVIF_CHILDREN)
        item.cChildren = src.cChildren;
    if (src.mask & TVIF_PARAM)
        item.lParam = src.lParam;
    if (src.mask & TVIF_STATE)
        item.state = src.state & src.stateMask & (TVIS_EXPANDED | TVIS_EXPANDEDONCE);

    std::vector<uint32_t>& siblings = items[parentSlot].children;
    std::size_t position = siblings.size();
    HTREEITEM after = insert.hInsertAfter;
    if (after == TVI_FIRST) {
        position = 0;
    } else if (after == TVI_SORT) {
        const std::string& text = items[slot].text;
        position = static_cast<std::size_t>(
            std::upper_bound(siblings.begin(), siblings.end(), text,
                             [this](const std::string& t, uint32_t s) {
                                 return CompareItemText(t, items[s].text) < 0;
                             }) - siblings.begin());
    } else if (after && after != TVI_LAST) {
        if (const Item* sibling = GetLive(after); sibling && sibling->parent == parentSlot)
            position = sibling->row + 1;
    }
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(position), slot);
    Renumber(parentSlot, position);
    ++count;
    Touch(slot);
    MarkChildren(parentSlot);
    return HTREEITEM{slot, items[slot].generation};
}

bool TreeStore::SetItem(const TVITEMA& src)
{
    Item* item = GetLive(src.hItem);
    if (!item)
        return false;
    if (src.mask & TVIF_TEXT)
        item->text = src.pszText;
    if (src.mask & TVIF_IMAGE)
        item->image = src.iImage;
    if (src.mask & TVIF_SELECTEDIMAGE)
        item->selectedImage = src.iSelectedImage;
    if (src.mask & TVIF_CHILDREN)
        item->cChildren = src.cChildren;
    if (src.mask & TVIF_PARAM)
        item->lParam = src.lParam;
    if (src.mask & TVIF_STATE) {
        UINT mask = src.stateMask & (TVIS_EXPANDED | TVIS_EXPANDEDONCE);
        item->state = (item->state & ~mask) | (src.state & mask);
    }
    Touch(src.hItem.slot);
    MarkData(src.hItem.slot);
    return true;
}

bool TreeStore::GetItem(TVITEMA& dst) const
{
    const Item* item = Get(dst.hItem);
    if (!item)
        return false;
    if (dst.mask & TVIF_TEXT)
        dst.pszText = item->text;
    if (dst.mask & TVIF_IMAGE)
        dst.iImage = item->image;
    if (dst.mask & TVIF_SELECTEDIMAGE)
        dst.iSelectedImage = item->selectedImage;
    if (dst.mask & TVIF_CHILDREN)
        dst.cChildren = item->cChildren;
    if (dst.mask & TVIF_PARAM)
        dst.lParam = item->lParam;
    if (dst.mask & TVIF_STATE) {
        UINT state = item->state;
        if (selected == dst.hItem.slot)
            state |= TVIS_SELECTED;
        dst.state = state & (dst.stateMask ? dst.stateMask : 0xFFFFFFFFu);
    }
    return true;
}

bool TreeStore::Sort(HTREEITEM parentHandle, PFNTVCOMPARE compare, LPARAM param, bool byText)
{
    uint32_t parentSlot = kRootSlot;
    Item* parent = GetParentSlot(parentHandle, parentSlot);
    if (!parent || (!byText && !compare))
        return false;
    auto less = [&](uint32_t a, uint32_t b) {
        if (byText)
            return CompareItemText(items[a].text, items[b].text) < 0;
        // Asked as the list sort of the common controls asks: "does the left one go after
        // the right one?", so comparisons that never answer 0 order ties the same way.
        return compare(items[b].lParam, items[a].lParam, param) > 0;
    };
    std::vector<uint32_t>& children = items[parentSlot].children;
    std::vector<uint32_t> before = children;
    Item& p = items[parentSlot];
    bool sameOrder = p.sortValid && p.sortByText == byText &&
                     (byText || (p.sortCompare == compare && p.sortParam == param));
    if (sameOrder) {
        // Only the children touched since the last sort can be out of place: take them
        // out and put each back where it belongs.
        std::vector<uint32_t> moved;
        for (uint32_t t : p.touched)
            if (items[t].used && items[t].parent == parentSlot && items[t].inParentTouched) {
                moved.push_back(t);
                items[t].inParentTouched = false;
            }
        if (!moved.empty()) {
            std::unordered_set<uint32_t> movedSet(moved.begin(), moved.end());
            std::erase_if(children, [&](uint32_t s) { return movedSet.count(s) != 0; });
            std::sort(moved.begin(), moved.end(),
                      [&](uint32_t a, uint32_t b) { return items[a].row < items[b].row; });
            for (uint32_t s : moved) {
                auto at = std::upper_bound(children.begin(), children.end(), s, less);
                children.insert(at, s);
            }
        }
    } else {
        for (uint32_t t : p.touched)
            items[t].inParentTouched = false;
        std::stable_sort(children.begin(), children.end(), less);
    }
    Item& q = items[parentSlot];
    q.touched.clear();
    q.sortValid = true;
    q.sortByText = byText;
    q.sortCompare = compare;
    q.sortParam = param;
    if (children != before) {
        Renumber(parentSlot, 0);
        MarkChildren(parentSlot);
    }
    return true;
}

bool TreeStore::Unlink(HTREEITEM h, std::vector<HTREEITEM>& out)
{
    Item* item = GetLive(h);
    if (!item)
        return false;
    // Children before their parent.
    std::vector<std::pair<uint32_t, std::size_t>> stack{{h.slot, 0}};
    while (!stack.empty()) {
        auto& [slot, next] = stack.back();
        if (next < items[slot].children.size()) {
            uint32_t child = items[slot].children[next++];
            stack.emplace_back(child, 0);
        } else {
            items[slot].deleting = true;
            out.push_back(HTREEITEM{slot, items[slot].generation});
            stack.pop_back();
        }
    }
    uint32_t parentSlot = item->parent;
    std::vector<uint32_t>& siblings = items[parentSlot].children;
    std::size_t row = item->row;
    if (row < siblings.size() && siblings[row] == h.slot) {
        siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(row));
        Renumber(parentSlot, row);
    }
    if (items[h.slot].inParentTouched) {
        std::erase(items[parentSlot].touched, h.slot);
        items[h.slot].inParentTouched = false;
    }
    MarkChildren(parentSlot);
    return true;
}

void TreeStore::Free(const std::vector<HTREEITEM>& handles)
{
    for (HTREEITEM h : handles) {
        Item* item = Get(h);
        if (!item)
            continue;
        if (selected == h.slot)
            selected = kRootSlot;
        toolTips.erase(h.slot);
        uint32_t generation = item->generation;
        *item = Item{};
        item->generation = generation;   // the next use of the slot bumps it
        item->used = false;
        freeSlots.push_back(h.slot);
        if (count > 0)
            --count;
    }
}
