// The tree control's item store (framework-internal, no Qt). Guarded by its own lock; the
// view's model mirrors it from the journal of changes.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/tree_types.h"
#include "framework/child_treap.h"
#include "framework/tree_journal.h"
#include "framework/tree_store_slots.h"

class TreeStore {
public:
    static constexpr uint32_t kRootSlot = 0;
    static constexpr uint32_t kRootGeneration = 1;

    // One item in 24 bytes (and its 16-byte link in the children's treap): a tree of a
    // million directories keeps a million of them. Its text is kept apart (texts) or made by a
    // text function when asked; the memo of its children's last sort is a small number, their
    // changes since are listed in touched only until the next sort; its data is kept in half
    // (DataOf).
    struct Item {
        uint32_t generation = 0;
        uint32_t parent = kRootSlot;   // in a free item: the slot freed before it
        // The root of the children's treap (child_treap.h), or zero for no children (slot 0
        // is the tree's root, never a child).
        uint32_t childRoot = 0;
        // The data's low half; the high half is the store's m_dataHighs[dataHigh] (few values
        // occur: small numbers, and the addresses of a few regions), or with kWideData the
        // whole value is kept in the store's wide data.
        uint32_t dataLow = 0;
        // The images as given when they fit in 16 bits (an image list's index always does);
        // kWideImage when the number is kept in the store's wide images (ImageOf).
        int16_t image = 0;
        int16_t selectedImage = 0;
        int8_t cChildren = 0;
        uint8_t state = 0;           // TVIS_EXPANDED, TVIS_EXPANDEDONCE
        // The children were last sorted with sortKeys[sortKey - 1]; zero while their order
        // is not known.
        uint8_t sortKey : 5 = 0;
        uint8_t dataHigh : 3 = 0;
        bool used : 1 = false;
        bool deleting : 1 = false;   // unlinked, being reported as deleted
        bool inParentTouched : 1 = false;   // listed in its parent's touched
        // The view learns the item's data without another note: it is in the journal's
        // changed items, or new and its insertion still there (the view takes it whole).
        bool journalData : 1 = false;
        // The view's model holds rows for the children (set by the model, under the lock).
        // Changes below an item without them are not journaled: the view has nothing to
        // bring up to date there and takes the children as they are when it first needs them.
        bool viewChildren : 1 = false;
        // Which of textFunctions makes the item's text from lParam, counted from one; zero
        // when the text is the one kept in m_texts[slot], or empty when none is kept there.
        uint8_t textFunction : 3 = 0;
    };
    static_assert(sizeof(Item) == 24);
    static constexpr int16_t kWideImage = INT16_MIN;
    static constexpr uint8_t kWideData = 7;
    // The sort orders an item's sortKey can name.
    static constexpr std::size_t kMaxSortKeys = 31;

    TreeStore();

    // The store's lock, held while an operation reads or changes the store; recursive, so that
    // an operation under it may call another. Everything below is used with it held.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() const
    {
        return std::unique_lock<std::recursive_mutex>(m_mutex);
    }
    // The item record of a slot (slot 0 is the root), and how many slots there are.
    Item& ItemAt(uint32_t slot) { return m_items[slot]; }
    const Item& ItemAt(uint32_t slot) const { return m_items[slot]; }
    std::size_t SlotCount() const { return m_items.size(); }
    // Items in the tree, the root not counted.
    uint32_t Count() const { return m_count; }
    // The selected item (null: none).
    HTREEITEM Selected() const { return HandleOf(m_selected); }
    uint32_t SelectedSlot() const { return m_selected; }
    void SetSelected(HTREEITEM h) { m_selected = h ? h.slot : kRootSlot; }
    // An item's tooltip; nullptr when it has none.
    const std::string* ToolTipOf(uint32_t slot) const
    {
        auto tip = m_toolTips.find(slot);
        return tip == m_toolTips.end() ? nullptr : &tip->second;
    }
    void SetToolTip(uint32_t slot, const std::string& text) { m_toolTips[slot] = text; }

    // The view's journal (tree_journal.h): started and stopped by the view's binding, taken
    // over by the view's model, each under the lock.
    using RowChange = TreeJournal::RowChange;
    void StartJournal(std::function<void()> onFirstChange) { m_journal.Start(std::move(onFirstChange)); }
    // Stops the journal and drops what it holds.
    void StopJournal();
    bool JournalEmpty() const { return m_journal.Empty(); }
    // Row changes the view has not taken yet.
    std::size_t JournalRowCount() const { return m_journal.RowMark(); }
    // Drops what the journal holds: the view takes the store anew.
    void ClearJournal();
    // Up to maxChanges row changes, a move taken whole, appended to out.
    void TakeJournalRows(std::size_t maxChanges, std::vector<RowChange>& out);
    // Up to maxChanges of the items whose data changed, appended to out; each may be noted again.
    void TakeJournalData(std::size_t maxChanges, std::vector<HTREEITEM>& out);

    Item* Get(HTREEITEM h);                   // alive (also while deleting); nullptr otherwise
    const Item* Get(HTREEITEM h) const;
    Item* GetLive(HTREEITEM h);               // alive and not being deleted
    // TVI_ROOT and null name the root; otherwise the live item.
    Item* GetParentSlot(HTREEITEM h, uint32_t& slot);
    HTREEITEM HandleOf(uint32_t slot) const;

    // row: where among the parent's children (clamped), instead of insert.hInsertAfter.
    HTREEITEM Insert(const TVINSERTSTRUCTA& insert, const uint32_t* row = nullptr);
    // The item's text: as kept, or as its text function makes it now.
    std::string TextOf(uint32_t slot) const;
    // The item's image, or its selected image, as given.
    int ImageOf(uint32_t slot, bool selected) const;
    // The item's data (lParam) as given.
    LPARAM DataOf(uint32_t slot) const
    {
        const Item& item = m_items[slot];
        if (item.dataHigh != kWideData)
            return static_cast<LPARAM>(m_dataHighs[item.dataHigh] | item.dataLow);
        return WideDataOf(slot);
    }
    // The next sort of the item's children compares them all.
    void ForgetSortOrder(uint32_t slot);
    bool SetItem(const TVITEMA& item);
    bool GetItem(TVITEMA& item) const;
    bool Sort(HTREEITEM parent, PFNTVCOMPARE compare, LPARAM param, bool byText);

    struct Doomed {
        HTREEITEM handle;
        LPARAM lParam;
    };
    // Unlinks the subtree of h and marks it deleting; until Free it stays as it is (a deleting
    // item takes no change), so it can be walked a piece at a time.
    bool Unlink(HTREEITEM h);
    // Up to max items of the unlinked subtree of top, children first, from the slot from on
    // (slot 0 starts with the first), each with its data, so that reporting them needs no further
    // look-up; appended to out. Answers the slot to go on from, 0 when all are taken.
    uint32_t TakeDoomed(HTREEITEM top, uint32_t from, std::size_t max, std::vector<Doomed>& out) const;
    // Frees the unlinked subtree of top: its slots may be reused from now on.
    void Free(HTREEITEM top);

    void MarkChildren(uint32_t slot);
    void MarkData(uint32_t slot);
    void Touch(uint32_t slot);

    // Children, as slots; slot 0 where there is none.
    uint32_t ChildCount(uint32_t parent) const { return m_children.Count(m_items[parent].childRoot); }
    uint32_t FirstChild(uint32_t parent) const { return m_children.First(m_items[parent].childRoot); }
    uint32_t NextSibling(uint32_t slot) const { return m_children.Next(slot); }
    uint32_t PrevSibling(uint32_t slot) const { return m_children.Prev(slot); }
    uint32_t RowOf(uint32_t slot) const { return m_children.RowOf(slot); }
    void ChildrenOf(uint32_t parent, std::vector<uint32_t>& out) const
    {
        m_children.InOrder(m_items[parent].childRoot, out);
    }

private:
    // The order of a sort: by text, or by compare and param.
    struct SortKey {
        PFNTVCOMPARE compare = nullptr;
        LPARAM param = 0;
        bool byText = false;
        bool operator==(const SortKey&) const = default;
    };
    // The number of a sort order for Item::sortKey, 0 when the table is full.
    uint8_t SortKeyOf(const SortKey& key);
    void SetText(uint32_t slot, const TVITEMA& src);
    void SetImage(uint32_t slot, bool selected, int image);
    void SetData(uint32_t slot, LPARAM data);
    LPARAM WideDataOf(uint32_t slot) const;
    void ClearTouched(uint32_t parentSlot);
    uint32_t Allocate();
    // The children's treap changed, and the view's journal told where it holds the rows.
    void InsertChild(uint32_t parent, uint32_t row, uint32_t slot);
    void RemoveChild(uint32_t slot);
    // The subtree of top children first, without a list: the first item, and the one after
    // slot; top comes last, and after it comes none (slot 0).
    uint32_t FirstChildrenFirst(uint32_t top) const;
    uint32_t NextChildrenFirst(uint32_t top, uint32_t slot) const;
    void Rebuild(uint32_t parent, const std::vector<uint32_t>& order);
    // Sort's two ways: ResortTouched keeps the last sort's order and puts back only the
    // children touched since; SortAllChildren sorts them all anew. Each answers whether the
    // order changed.
    template <class Less> bool ResortTouched(uint32_t parentSlot, const Less& less);
    template <class Less> bool SortAllChildren(uint32_t parentSlot, const Less& less);

    mutable std::recursive_mutex m_mutex;
    TreeStoreSlots<Item> m_items;
    std::unordered_map<uint32_t, std::string> m_texts;   // by slot: the texts kept as given
    // The images that do not fit an item, by slot twice over, the selected one odd.
    std::unordered_map<uint64_t, int> m_wideImages;
    // The high halves of the items' data in place, as they came (the first is zero), and the
    // data whose high half found no place among them, by slot.
    uint64_t m_dataHighs[kWideData] = {};
    uint8_t m_dataHighCount = 1;
    std::unordered_map<uint32_t, LPARAM> m_wideData;
    // The last freed slot, the next to reuse (the root's slot when none is free); a free
    // item's parent is the one freed before it.
    uint32_t m_freeSlot = kRootSlot;
    std::unordered_map<uint32_t, std::string> m_toolTips;
    uint32_t m_selected = kRootSlot;   // the root's slot while nothing is selected
    uint32_t m_count = 0;
    std::vector<SortKey> m_sortKeys;
    std::vector<PFNTVTEXT> m_textFunctions;
    // The children of a parent inserted or changed since its last sort, while there are any.
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_touched;
    ChildTreap m_children;
    TreeJournal m_journal;
};

// The walks through a dying subtree, inline: each visits it whole.
inline uint32_t TreeStore::FirstChildrenFirst(uint32_t top) const
{
    uint32_t slot = top;
    while (uint32_t first = FirstChild(slot))
        slot = first;
    return slot;
}

inline uint32_t TreeStore::NextChildrenFirst(uint32_t top, uint32_t slot) const
{
    if (slot == top)
        return 0;
    if (uint32_t next = NextSibling(slot))
        return FirstChildrenFirst(next);
    return m_items[slot].parent;
}

// Case-insensitive byte order for TVI_SORT and SortChildren.
int CompareItemText(const std::string& a, const std::string& b);
