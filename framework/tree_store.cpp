/*
 * Keeps a tree of items in numbered slots, reached through handles of slot and generation, with
 * each parent's children ordered in a treap. A change finds its item, updates it and its side
 * tables, then tells the parent's sort memory and the view's journal, so that a later sort or the
 * view need only look at what changed. Deleting takes three steps in order: Unlink, TakeDoomed as
 * often as needed, then Free, which chains the slots for reuse. Nothing here takes the store's
 * lock; the caller holds it.
 */
#include "framework/tree_store.h"

#include <algorithm>

namespace {

// The children flag as kept: 0, 1, or a negative value as given.
int8_t ChildrenFlag(int cChildren)
{
    // Without the clamp a count of 256 would narrow to 0 and read as no children; it is kept as
    // 127.
    return static_cast<int8_t>(std::clamp(cChildren, -128, 127));
}

}  // namespace

int CompareItemText(const std::string& a, const std::string& b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared unsigned, so that bytes from 0x80 up sort after ASCII whether or not char is
        // signed. Only A to Z are folded.
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // With one text the start of the other, the shorter goes first: "ab" before "ABC". "ab" and
    // "AB" answer 0.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Slot 0 goes to the root before any Allocate, which lets 0 stand for none in the sibling walks,
// the free list and the selection.
TreeStore::TreeStore()
{
    m_items.emplace_back();
    m_items[0].used = true;
    m_items[0].generation = kRootGeneration;
}

// A handle fails here once its item is freed, and still fails when the slot is reused, since the
// generation has moved on by then. The root is refused too, so SetItem and Unlink cannot reach it.
TreeStore::Item* TreeStore::Get(HTREEITEM h)
{
    if (h.slot == kRootSlot || h.slot >= m_items.size())
        return nullptr;
    Item& item = m_items[h.slot];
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
        return &m_items[kRootSlot];
    }
    Item* item = GetLive(h);
    if (item)
        slot = h.slot;
    return item;
}

// An item marked deleting still has a handle: Unlink marks the subtree before RemoveChild notes
// the removal.
HTREEITEM TreeStore::HandleOf(uint32_t slot) const
{
    if (slot == kRootSlot || slot >= m_items.size() || !m_items[slot].used)
        return HTREEITEM{};
    return HTREEITEM{slot, m_items[slot].generation};
}

uint32_t TreeStore::Allocate()
{
    uint32_t slot;
    if (m_freeSlot != kRootSlot) {
        slot = m_freeSlot;
        m_freeSlot = m_items[slot].parent;
    } else {
        slot = static_cast<uint32_t>(m_items.size());
        m_items.emplace_back();
    }
    Item& item = m_items[slot];
    // Counting up on each reuse is what makes old handles to the slot stale. 0 and 0xFFFFFFFF are
    // passed over, so 0xFFFFFFFE is followed by 1.
    uint32_t generation = item.generation + 1;
    if (generation == 0 || generation == 0xFFFFFFFFu)
        generation = 1;
    item = Item{};
    item.generation = generation;
    item.used = true;
    m_children.Fresh(slot);
    return slot;
}

// The item's parent field is not set here: Insert sets it beforehand, and ResortTouched puts a
// child back under the parent it had.
void TreeStore::InsertChild(uint32_t parent, uint32_t row, uint32_t slot)
{
    if (m_journal.On() && m_items[parent].viewChildren)
        m_journal.NoteRow({RowChange::kInserted, false, row, HandleOf(parent), HandleOf(slot), {}});
    m_children.Insert(m_items[parent].childRoot, row, slot);
}

void TreeStore::RemoveChild(uint32_t slot)
{
    const uint32_t parent = m_items[slot].parent;
    // Noted before the child is taken out, while RowOf can still tell its row.
    if (m_journal.On() && m_items[parent].viewChildren)
        m_journal.NoteRow({RowChange::kRemoved, false, RowOf(slot), HandleOf(parent), HandleOf(slot), {}});
    m_children.Remove(m_items[parent].childRoot, slot);
}

// The order must be the parent's own children rearranged, as SortAllChildren passes it. The view
// gets one note with the whole new order instead of one for each row moved.
void TreeStore::Rebuild(uint32_t parent, const std::vector<uint32_t>& order)
{
    m_children.Build(m_items[parent].childRoot, order);
    if (m_journal.On() && m_items[parent].viewChildren) {
        std::vector<HTREEITEM> handles;
        handles.reserve(order.size());
        for (uint32_t s : order)
            handles.push_back(HandleOf(s));
        m_journal.NoteRow({RowChange::kReordered, false, 0, HandleOf(parent), HTREEITEM{}, TreeJournal::Order(std::move(handles))});
    }
}

// Call it after the change: a count of 1 may be the first child just come, 0 the last just gone.
// Going from two children to one passes as well and merely notes the item once more.
void TreeStore::MarkChildren(uint32_t slot)
{
    // Where the view holds the rows, the row changes themselves are journaled; elsewhere only
    // whether the item has children at all shows (its expand button).
    if (m_journal.On() && !m_items[slot].viewChildren && slot != kRootSlot && ChildCount(slot) <= 1)
        MarkData(slot);
}

void TreeStore::StopJournal()
{
    m_journal.Stop();
    ClearJournal();
}

void TreeStore::ClearJournal()
{
    // The flags must fall with the notes: MarkData skips an item whose flag is set, so its later
    // changes would not reach the view.
    m_journal.Clear([this](HTREEITEM h) {
        if (h.slot < m_items.size())
            m_items[h.slot].journalData = false;
    });
}

void TreeStore::TakeJournalRows(std::size_t maxChanges, std::vector<RowChange>& out)
{
    // The caller's list may already hold changes, so only those appended below clear a flag. The
    // generation is compared because the slot may have been freed and reused since the note, and
    // the flag would then be another item's.
    const std::size_t from = out.size();
    m_journal.TakeRows(maxChanges, out);
    // A new item's data goes with its row from now on; a later change is noted.
    for (std::size_t k = from; k < out.size(); ++k)
        if (const HTREEITEM h = out[k].item;
            out[k].kind == RowChange::kInserted && h.slot < m_items.size() && m_items[h.slot].generation == h.generation)
            m_items[h.slot].journalData = false;
}

void TreeStore::TakeJournalData(std::size_t maxChanges, std::vector<HTREEITEM>& out)
{
    const std::size_t from = out.size();
    m_journal.TakeData(maxChanges, out);
    for (std::size_t k = from; k < out.size(); ++k)
        if (const HTREEITEM h = out[k]; h.slot < m_items.size() && m_items[h.slot].generation == h.generation)
            m_items[h.slot].journalData = false;
}

void TreeStore::MarkData(uint32_t slot)
{
    if (!m_journal.On() || slot == kRootSlot)
        return;
    Item& item = m_items[slot];
    if (item.journalData || !m_items[item.parent].viewChildren)
        return;   // already noted, or not a row of the view
    item.journalData = true;
    m_journal.NoteData(HTREEITEM{slot, item.generation});
}

void TreeStore::Touch(uint32_t slot)
{
    Item& item = m_items[slot];
    const uint32_t parentSlot = item.parent;
    // With no known order the next sort compares all the children anyway, so there is nothing to
    // remember.
    if (m_items[parentSlot].sortKey == 0 || item.inParentTouched)
        return;
    item.inParentTouched = true;
    std::vector<uint32_t>& touched = m_touched[parentSlot];
    touched.push_back(slot);
    // Past a few changes a full sort is as cheap; stop remembering.
    if (touched.size() > 64 && touched.size() * 8 > m_children.Count(m_items[parentSlot].childRoot)) {
        // With 100 children the 65th touched one gets here; with 1000 it is the 126th, as 126 * 8
        // = 1008 is the first product above 1000.
        m_items[parentSlot].sortKey = 0;
        ClearTouched(parentSlot);
    }
}

void TreeStore::ClearTouched(uint32_t parentSlot)
{
    auto it = m_touched.find(parentSlot);
    if (it == m_touched.end())
        return;
    // A flag left set would make Touch return early, and the child would be missing from the next
    // list.
    for (uint32_t t : it->second)
        if (m_items[t].used && m_items[t].parent == parentSlot)
            m_items[t].inParentTouched = false;
    m_touched.erase(it);
}

void TreeStore::ForgetSortOrder(uint32_t slot)
{
    m_items[slot].sortKey = 0;
    ClearTouched(slot);
}

// Numbers count from one because 0 means that the order is not known. Orders are not removed, so a
// number kept in an item goes on meaning the same one. Once the table is full a new order gets 0,
// and each sort by it compares all the children.
uint8_t TreeStore::SortKeyOf(const SortKey& key)
{
    for (std::size_t i = 0; i < m_sortKeys.size(); ++i)
        if (m_sortKeys[i] == key)
            return static_cast<uint8_t>(i + 1);
    if (m_sortKeys.size() >= kMaxSortKeys)
        return 0;
    m_sortKeys.push_back(key);
    return static_cast<uint8_t>(m_sortKeys.size());
}

void TreeStore::SetText(uint32_t slot, const TVITEMA& src)
{
    Item& item = m_items[slot];
    item.textFunction = 0;
    if (src.pfnText) {
        auto known = std::find(m_textFunctions.begin(), m_textFunctions.end(), src.pfnText);
        // Three bits name seven functions, with 0 left for kept text. Inserting at the end answers
        // the new entry, so the test below then holds for it as well.
        if (known == m_textFunctions.end() && m_textFunctions.size() < 7)
            known = m_textFunctions.insert(known, src.pfnText);
        if (known != m_textFunctions.end()) {
            item.textFunction = static_cast<uint8_t>(known - m_textFunctions.begin() + 1);
            // The kept text has to go now: Free looks in m_texts only for items without a text
            // function.
            m_texts.erase(slot);
            return;
        }
        // More text functions than an item can name: the text as it is now.
        m_texts[slot] = src.pfnText(DataOf(slot));
        return;
    }
    if (src.pszText.empty())
        m_texts.erase(slot);
    else
        m_texts[slot] = src.pszText;
}

std::string TreeStore::TextOf(uint32_t slot) const
{
    const Item& item = m_items[slot];
    if (item.textFunction != 0)
        return m_textFunctions[item.textFunction - 1](DataOf(slot));
    auto it = m_texts.find(slot);
    return it == m_texts.end() ? std::string() : it->second;
}

void TreeStore::SetImage(uint32_t slot, bool selected, int image)
{
    int16_t& field = selected ? m_items[slot].selectedImage : m_items[slot].image;
    const uint64_t key = uint64_t(slot) << 1 | (selected ? 1 : 0);
    // The lowest 16-bit value marks a wide image, so it cannot be kept in place: -32768 goes to
    // the map just as 40000 does. Slot 5 has the keys 10 for its image and 11 for the selected
    // one.
    if (image > kWideImage && image <= INT16_MAX) {
        if (field == kWideImage)
            m_wideImages.erase(key);
        field = static_cast<int16_t>(image);
    } else {
        field = kWideImage;
        m_wideImages[key] = image;
    }
}

int TreeStore::ImageOf(uint32_t slot, bool selected) const
{
    const int16_t field = selected ? m_items[slot].selectedImage : m_items[slot].image;
    if (field != kWideImage)
        return field;
    auto wide = m_wideImages.find(uint64_t(slot) << 1 | (selected ? 1 : 0));
    return wide == m_wideImages.end() ? 0 : wide->second;
}

// Splits the value in two: 0x200000005 has the high half 0x200000000 and the low half 5. A high
// half not seen before takes the next free place in the table, and later values sharing it need
// only dataLow. The table holds indexes 0 to 6; after that, values with other high halves are kept
// whole in m_wideData.
void TreeStore::SetData(uint32_t slot, LPARAM data)
{
    Item& item = m_items[slot];
    if (item.dataHigh == kWideData)
        m_wideData.erase(slot);
    const auto value = static_cast<uint64_t>(data);
    const uint64_t high = value & ~uint64_t(UINT32_MAX);
    uint8_t index = 0;
    while (index < m_dataHighCount && m_dataHighs[index] != high)
        ++index;
    if (index == m_dataHighCount && m_dataHighCount < kWideData)
        m_dataHighs[m_dataHighCount++] = high;
    if (index < m_dataHighCount) {
        item.dataLow = static_cast<uint32_t>(value);
        item.dataHigh = index;
    } else {
        item.dataLow = 0;
        item.dataHigh = kWideData;
        m_wideData[slot] = data;
    }
}

LPARAM TreeStore::WideDataOf(uint32_t slot) const
{
    auto wide = m_wideData.find(slot);
    return wide == m_wideData.end() ? 0 : wide->second;
}

HTREEITEM TreeStore::Insert(const TVINSERTSTRUCTA& insert, const uint32_t* row)
{
    uint32_t parentSlot = kRootSlot;
    // Checked before Allocate, so a stale parent costs no slot and leaves the store as it was.
    if (!GetParentSlot(insert.hParent, parentSlot))
        return HTREEITEM{};
    const TVITEMA& src = insert.item;
    uint32_t slot = Allocate();
    Item& item = m_items[slot];
    item.parent = parentSlot;
    if (src.mask & TVIF_IMAGE)
        SetImage(slot, false, src.iImage);
    if (src.mask & TVIF_SELECTEDIMAGE)
        SetImage(slot, true, src.iSelectedImage);
    if (src.mask & TVIF_CHILDREN)
        item.cChildren = ChildrenFlag(src.cChildren);
    if (src.mask & TVIF_PARAM)
        SetData(slot, src.lParam);
    // Only the two expansion bits are kept in an item. Selection belongs to the store as a whole
    // (m_selected), and GetItem adds its bit.
    if (src.mask & TVIF_STATE)
        item.state = static_cast<uint8_t>(src.state & src.stateMask & (TVIS_EXPANDED | TVIS_EXPANDEDONCE));
    // Text comes after the data, because SetText calls the text function with the item's data at
    // once when the seven places are taken.
    if (src.mask & TVIF_TEXT)
        SetText(slot, src);

    uint32_t position = ChildCount(parentSlot);
    HTREEITEM after = insert.hInsertAfter;
    if (row) {
        position = std::min(*row, position);
    } else if (after == TVI_FIRST) {
        position = 0;
    } else if (after == TVI_SORT) {
        const std::string text = TextOf(slot);
        // Relies on the children already being in text order, and goes after equal texts: "b"
        // among "a", "B", "c" gets row 2.
        position = m_children.UpperBound(m_items[parentSlot].childRoot, [&](uint32_t s) { return CompareItemText(text, TextOf(s)) < 0; });
    } else if (after && after != TVI_LAST) {
        // A sibling that is stale, being deleted or under another parent leaves the position at
        // the end.
        if (const Item* sibling = GetLive(after); sibling && sibling->parent == parentSlot)
            position = RowOf(after.slot) + 1;
    }
    InsertChild(parentSlot, position, slot);
    // Its insertion in the journal brings the view all of it, with whatever changes until
    // the view takes it: no data change needs noting till then.
    if (m_journal.On() && m_items[parentSlot].viewChildren)
        m_items[slot].journalData = true;
    ++m_count;
    Touch(slot);
    // Has to follow InsertChild, since it judges by the new number of children.
    MarkChildren(parentSlot);
    return HTREEITEM{slot, m_items[slot].generation};
}

bool TreeStore::SetItem(const TVITEMA& src)
{
    Item* item = GetLive(src.hItem);
    if (!item)
        return false;
    if (src.mask & TVIF_IMAGE)
        SetImage(src.hItem.slot, false, src.iImage);
    if (src.mask & TVIF_SELECTEDIMAGE)
        SetImage(src.hItem.slot, true, src.iSelectedImage);
    if (src.mask & TVIF_CHILDREN)
        item->cChildren = ChildrenFlag(src.cChildren);
    if (src.mask & TVIF_PARAM)
        SetData(src.hItem.slot, src.lParam);
    if (src.mask & TVIF_STATE) {
        // Bits outside the caller's stateMask keep their value, as do all but the two expansion
        // bits.
        UINT mask = src.stateMask & (TVIS_EXPANDED | TVIS_EXPANDEDONCE);
        item->state = static_cast<uint8_t>((item->state & ~mask) | (src.state & mask));
    }
    if (src.mask & TVIF_TEXT)
        SetText(src.hItem.slot, src);
    // Any change counts, even one of the image alone; the next sort then finds with at most two
    // comparisons whether the child still fits.
    Touch(src.hItem.slot);
    MarkData(src.hItem.slot);
    return true;
}

// Uses Get rather than GetLive, so an unlinked item can still be read until Free.
bool TreeStore::GetItem(TVITEMA& dst) const
{
    const Item* item = Get(dst.hItem);
    if (!item)
        return false;
    if (dst.mask & TVIF_TEXT) {
        dst.pszText = TextOf(dst.hItem.slot);
        dst.pfnText = nullptr;
    }
    if (dst.mask & TVIF_IMAGE)
        dst.iImage = ImageOf(dst.hItem.slot, false);
    if (dst.mask & TVIF_SELECTEDIMAGE)
        dst.iSelectedImage = ImageOf(dst.hItem.slot, true);
    if (dst.mask & TVIF_CHILDREN)
        dst.cChildren = item->cChildren;
    if (dst.mask & TVIF_PARAM)
        dst.lParam = DataOf(dst.hItem.slot);
    if (dst.mask & TVIF_STATE) {
        UINT state = item->state;
        if (m_selected == dst.hItem.slot)
            state |= TVIS_SELECTED;
        // A stateMask of 0 asks for all the bits.
        dst.state = state & (dst.stateMask ? dst.stateMask : 0xFFFFFFFFu);
    }
    return true;
}

namespace {

// A stable merge sort that stays inside its arrays whatever the comparison answers: the
// keys it compares (a directory's total) may grow while it runs, and a sort that relies on
// consistent answers (an unguarded insertion) could then run off the end. Ties go as the
// common controls' sort leaves them (see the comparison in Sort).
template <class Less>
void MergeSort(std::vector<uint32_t>& v, Less less)
{
    const std::size_t n = v.size();
    std::vector<uint32_t> buffer(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            // The bounds are cut to n for a short tail: with five entries the last pass merges 0
            // to 3 with 4 alone.
            const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t a = lo, b = mid, out = lo;
            // The right run goes first only when strictly less, which keeps ties in order.
            // Whatever the answers, each entry is copied exactly once, so the result still holds
            // every child for Rebuild.
            while (a < mid && b < hi)
                buffer[out++] = less(v[b], v[a]) ? v[b++] : v[a++];
            while (a < mid)
                buffer[out++] = v[a++];
            while (b < hi)
                buffer[out++] = v[b++];
        }
        v.swap(buffer);
    }
}

} // namespace

// The same order as at the last sort: only the children touched since can be out of place.
// True when the order changed.
template <class Less>
bool TreeStore::ResortTouched(uint32_t parentSlot, const Less& less)
{
    std::vector<uint32_t> touched;
    if (auto it = m_touched.find(parentSlot); it != m_touched.end()) {
        touched = std::move(it->second);
        m_touched.erase(it);
    }
    // A touched child between two untouched neighbours that it still fits between is
    // where the reinsertion below would put it (the untouched ones are in order). When
    // that holds for all of them (a label set, a size grown within its place), the
    // order stands after two comparisons each.
    bool allInPlace = true;
    for (uint32_t t : touched) {
        const Item& it = m_items[t];
        if (!it.used || it.parent != parentSlot || !it.inParentTouched)
            continue;
        const uint32_t prev = PrevSibling(t), next = NextSibling(t);
        // A tie with the next sibling counts as out of place, since reinsertion puts a child after
        // its equals. A touched neighbour proves nothing, as it may be out of place itself.
        if ((prev && (m_items[prev].inParentTouched || less(t, prev))) ||
            (next && (m_items[next].inParentTouched || !less(t, next)))) {
            allInPlace = false;
            break;
        }
    }
    if (allInPlace) {
        for (uint32_t t : touched)
            if (m_items[t].used && m_items[t].parent == parentSlot)
                m_items[t].inParentTouched = false;
        return false;
    }
    // Only the children touched since the last sort can be out of place: take them
    // out and put each back where it belongs.
    std::vector<std::pair<uint32_t, uint32_t>> moved;   // (row, slot)
    for (uint32_t t : touched)
        if (m_items[t].used && m_items[t].parent == parentSlot && m_items[t].inParentTouched) {
            // Rows are read before anything is taken out. Clearing the flag here also keeps a slot
            // listed twice from being moved twice.
            moved.emplace_back(RowOf(t), t);
            m_items[t].inParentTouched = false;
        }
    std::sort(moved.begin(), moved.end());
    const std::size_t journalMark = m_journal.RowMark();
    // From the bottom up, so that each removal is noted with the row it had at the start: for rows
    // 2 and 5, going down instead would note the second as 4.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        RemoveChild(it->second);
    // Put back in the order of their old rows, so moved children that compare equal keep their
    // order among themselves.
    for (const auto& m : moved) {
        uint32_t s = m.second;
        InsertChild(parentSlot, m_children.UpperBound(m_items[parentSlot].childRoot, [&](uint32_t x) { return less(s, x); }), s);
    }
    // Joins the removals and insertions noted since the mark, so the view takes them together and
    // does not stop with a moved child missing.
    m_journal.JoinRowsFrom(journalMark);
    // The order is the same exactly when every moved child is back at its row.
    for (const auto& m : moved)
        if (RowOf(m.second) != m.first)
            return true;
    return false;
}

// Another order than at the last sort: every child compared anew. True when the order
// changed.
template <class Less>
bool TreeStore::SortAllChildren(uint32_t parentSlot, const Less& less)
{
    ClearTouched(parentSlot);
    std::vector<uint32_t> children;
    ChildrenOf(parentSlot, children);
    std::vector<uint32_t> sorted = children;
    MergeSort(sorted, less);
    // An unchanged order leaves both the treap and the journal alone, so the view has nothing to
    // do.
    if (sorted == children)
        return false;
    Rebuild(parentSlot, sorted);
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
            return CompareItemText(TextOf(a), TextOf(b)) < 0;
        // Asked as the list sort of the common controls asks: "does the left one go after
        // the right one?", so comparisons that never answer 0 order ties the same way.
        return compare(DataOf(b), DataOf(a), param) > 0;
    };
    // The function and param are blanked for a text sort, so that any two text sorts count as the
    // same order.
    const SortKey key{byText ? nullptr : compare, byText ? 0 : param, byText};
    const uint8_t last = parent->sortKey;
    bool changed = false;
    if (last != 0 && m_sortKeys[last - 1] == key) {
        if (m_touched.find(parentSlot) == m_touched.end())
            return true;   // nothing changed since the last sort: nothing to do
        changed = ResortTouched(parentSlot, less);
    } else {
        changed = SortAllChildren(parentSlot, less);
    }
    m_items[parentSlot].sortKey = SortKeyOf(key);
    if (changed)
        MarkChildren(parentSlot);
    return true;
}

bool TreeStore::Unlink(HTREEITEM h)
{
    Item* item = GetLive(h);
    if (!item)
        return false;
    // Marked before anything else, so that GetLive refuses every handle into the subtree from here
    // on. Only the top is then taken from its parent; the links below it stay for the walks of
    // TakeDoomed and Free.
    for (uint32_t slot = FirstChildrenFirst(h.slot); slot; slot = NextChildrenFirst(h.slot, slot))
        m_items[slot].deleting = true;
    uint32_t parentSlot = item->parent;
    RemoveChild(h.slot);
    if (m_items[h.slot].inParentTouched) {
        if (auto it = m_touched.find(parentSlot); it != m_touched.end()) {
            // The slot may be reused under another parent, so it must not stay listed here. An
            // emptied list goes as well, because Sort takes a missing one to mean that nothing
            // changed.
            std::erase(it->second, h.slot);
            if (it->second.empty())
                m_touched.erase(it);
        }
        m_items[h.slot].inParentTouched = false;
    }
    MarkChildren(parentSlot);
    return true;
}

uint32_t TreeStore::TakeDoomed(HTREEITEM top, uint32_t from, std::size_t max, std::vector<Doomed>& out) const
{
    const Item* item = Get(top);
    if (!item || !item->deleting)
        return 0;
    // For a top T with children A and B, and A1 below A, the order is A1, A, B, T. With max 3 the
    // first call answers T's slot, and the next starts there. That slot is not checked, so pass
    // back only what the last call answered, before Free.
    uint32_t slot = from ? from : FirstChildrenFirst(top.slot);
    for (std::size_t taken = 0; slot && taken < max; ++taken) {
        const Item& doomed = m_items[slot];
        out.push_back(Doomed{HTREEITEM{slot, doomed.generation}, DataOf(slot)});
        slot = NextChildrenFirst(top.slot, slot);
    }
    return slot;
}

void TreeStore::Free(HTREEITEM top)
{
    const Item* topItem = Get(top);
    if (!topItem || !topItem->deleting)
        return;
    // Read once: the loop only erases from these maps, so one that is empty now stays empty.
    const bool tips = !m_toolTips.empty();
    const bool touched = !m_touched.empty();
    // Children first, each slot's place in the walk taken before it is freed.
    for (uint32_t slot = FirstChildrenFirst(top.slot), next; slot; slot = next) {
        next = NextChildrenFirst(top.slot, slot);
        Item* item = &m_items[slot];
        if (m_selected == slot)
            m_selected = kRootSlot;
        if (tips)
            m_toolTips.erase(slot);
        // Only what owns memory or marks the slot is cleared; Allocate resets the rest.
        if (item->textFunction == 0)
            m_texts.erase(slot);
        if (item->dataHigh == kWideData)
            m_wideData.erase(slot);
        if (item->image == kWideImage || item->selectedImage == kWideImage) {
            m_wideImages.erase(uint64_t(slot) << 1);
            m_wideImages.erase(uint64_t(slot) << 1 | 1);
        }
        if (touched)
            m_touched.erase(slot);
        // The generation is left as it is, for Allocate to count on from.
        item->used = false;
        item->deleting = false;
        item->childRoot = 0;
        // The parent field now links the free list. The top is freed last and so is the first slot
        // to be reused.
        item->parent = m_freeSlot;
        m_freeSlot = slot;
        if (m_count > 0)
            --m_count;
    }
}
