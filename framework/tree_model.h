// The Qt model of a tree control: a mirror of the store's structure, brought up to date on
// the UI thread from the store's journal (framework-internal). Only what the view can reach
// is mirrored: the rows of an item's children are made the first time anyone asks for them
// (the view laying out an expanded item, an operation looking up an index), so a collapsed
// subtree costs the UI thread nothing while a scan fills it.
#pragma once

#include <QAbstractItemModel>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "framework/tree_model_pages.h"
#include "framework/tree_store.h"

class CImageList;

class TreeModel : public QAbstractItemModel {
public:
    explicit TreeModel(TreeStore& store, QObject* parent = nullptr);

    // Rebuilds the mirror from the whole store (binding).
    void Reset();
    // Applies the journal, at most maxChanges of its row changes and as many item changes
    // (the rest stays for the next sync). expandedChanges receives the items whose expanded
    // state the view must take over. True when changes are left.
    bool Sync(std::vector<HTREEITEM>& expandedChanges, std::size_t maxChanges = SIZE_MAX);

    // The item's index; the rows on the way down to it are made if they are not yet.
    QModelIndex IndexOf(HTREEITEM h) const;
    HTREEITEM HandleOf(const QModelIndex& index) const;
    bool Mirrors(HTREEITEM h) const;
    // The item's children have rows (a view can only show such an item expanded).
    bool HasRows(HTREEITEM h) const
    {
        const Record* r = Find(h);
        return r && r->Populated();
    }
    // True when every item with rows for its children mirrors the store's children exactly
    // (order, flags), and every other mirrored item answers the store's children flag
    // (tree_model_check.cpp; tests).
    bool MatchesStore() const;
    // Makes the rows of an item's children now (before the view expands it).
    void MakeRows(HTREEITEM h) { Populate(h, false); }
    // Rows were made on demand: onRowsMade asks for a sync, which takes over the expanded
    // state of the items among them (TakePendingExpansions) and the column's width.
    std::vector<HTREEITEM> TakePendingExpansions();
    std::function<void()> onRowsMade;
    void SetImageList(CImageList* list) { m_images = list; }
    void RefreshItem(HTREEITEM h);

    // The widest label among the rows the view shows (column_extent.cpp): indentation per level plus the text's
    // width. The labels of the rows on screen are measured (text shaping is slow: a
    // directory of 100,000 shown rows would take a second), the others estimated; each
    // once, when first shown, on screen or after it changed. A pass only adds up cached
    // widths, and only when something changed since the last one; when rows were only
    // added or relabelled, a pass looks at those alone and the width only grows.
    bool ExtentDirty() const { return m_extentDirty || !m_extentGrown.empty(); }
    void MarkExtentDirty() { m_extentDirty = true; }
    void ForgetTextWidths();
    int WidestShown(const std::function<int(const std::string&)>& measure,
                    const std::function<int(const std::string&)>& estimate,
                    const std::vector<HTREEITEM>& onScreen, int indent);

    // What the view (tree_view_widget.cpp) shows of the mirror. Its expanded state is kept
    // in the mirrored item's record, so that it goes with the item's row.
    bool ShownExpanded(HTREEITEM h) const
    {
        const Record* r = Find(h);
        return r && r->Has(Record::kShownExpanded);
    }
    // False when the item is not mirrored or already so.
    bool SetShownExpanded(HTREEITEM h, bool expanded);
    // The rows of a slot's children by slot, null while it has none made; ensure makes them
    // now if nobody asked for them yet. The list stays where it is while others are made.
    const std::vector<uint32_t>* ChildRows(uint32_t slot, bool ensure) const
    {
        const Record* r = m_records.Find(slot);
        if (!r || r->generation == 0)
            return nullptr;
        if (ensure && !r->Populated())
            PopulatedRecord(HandleAt(slot));
        return r->Populated() ? &ListOf(slot) : nullptr;
    }
    bool ShownExpandedSlot(uint32_t slot) const
    {
        const Record* r = m_records.Find(slot);
        return r && r->generation != 0 && r->Has(Record::kShownExpanded);
    }
    // A mirrored slot's row among its parent's rows.
    int RowOfSlot(uint32_t slot) const { return m_records.Find(slot)->row; }
    // Of a slot that a shown row names (mirrored).
    HTREEITEM ItemOfSlot(uint32_t slot) const { return HandleAt(slot); }
    struct RowFacts {
        int depth = 0;               // levels below the top one
        bool offers = false;         // an expand button
        bool expanded = false;       // shown expanded
        bool topFirst = false;       // the first row of the top level
        bool hasNextSibling = false;
    };
    RowFacts FactsOf(uint32_t slot) const;
    // The mirrored parent's slot (the root's for a top-level row), and whether that slot has
    // a row after this one among its parent's.
    uint32_t ParentSlot(uint32_t slot) const { return m_records.Find(slot)->parent; }
    bool HasNextSibling(uint32_t slot) const;
    // The first of an item's child rows (made now if not yet), or none.
    HTREEITEM FirstChildRow(HTREEITEM h) const;
    HTREEITEM ParentRow(HTREEITEM h) const;
    TreeStore& Store() const { return m_store; }
    CImageList* Images() const { return m_images; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The one column has no title (a screen reader would read out the toolkit's "1").
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // What the mirror holds of one item, in the slot pages by the item's slot: a layout, a
    // sync or a width pass over 100,000 rows looks each one up without hashing. The rows of
    // its children are kept apart, only for an item that has them.
    struct Record {
        static constexpr uint16_t kUnmeasured = 0xFFFF;
        static constexpr uint8_t kStoreHasChildren = 1;   // while it has no rows: the store has children
        static constexpr uint8_t kTextExact = 2;          // textWidth is measured, not estimated
        static constexpr uint8_t kOffers = 4;             // what hasChildren answers
        static constexpr uint8_t kPopulated = 8;          // its children have rows (m_lists)
        static constexpr uint8_t kShownExpanded = 16;     // the view shows its children
        uint32_t generation = 0;   // of the mirrored item; zero while the slot mirrors no item
        uint32_t parent = 0;       // the parent's slot
        int32_t row = 0;           // among the parent's rows
        uint16_t textWidth = kUnmeasured;
        int8_t cChildren = 0;
        uint8_t flags = 0;
        bool Populated() const { return Has(kPopulated); }
        bool Has(uint8_t flag) const { return (flags & flag) != 0; }
        void Set(uint8_t flag, bool on) { flags = static_cast<uint8_t>(on ? flags | flag : flags & ~flag); }
        int TextWidth() const { return textWidth == kUnmeasured ? -1 : textWidth; }
        void SetTextWidth(int width)
        {
            textWidth = static_cast<uint16_t>(std::clamp(width, 0, int(kUnmeasured) - 1));
        }
    };
    static_assert(sizeof(Record) <= 16);
    static quint64 Key(HTREEITEM h) { return (quint64(h.generation) << 32) | h.slot; }
    static HTREEITEM FromKey(quint64 k) { return HTREEITEM{uint32_t(k & 0xFFFFFFFFu), uint32_t(k >> 32)}; }
    HTREEITEM RootHandle() const;
    const Record* Find(HTREEITEM h) const;
    Record* Find(HTREEITEM h);
    // The slot holds a mirrored item other than h (one that has gone from the store).
    bool HeldByOther(HTREEITEM h) const
    {
        const Record* r = m_records.Find(h.slot);
        return r && r->generation != 0 && r->generation != h.generation;
    }
    // The mirrored item of a slot (one that some mirrored row names).
    HTREEITEM HandleAt(uint32_t slot) const { return HTREEITEM{slot, m_records.Find(slot)->generation}; }
    // The rows of the children of a populated item.
    std::vector<uint32_t>& ListOf(uint32_t slot) const
    {
        if (slot != m_listSlot) {   // a layout asks for one parent's rows many times over
            m_list = &m_lists.find(slot)->second;
            m_listSlot = slot;
        }
        return *m_list;
    }
    std::size_t RowCount(uint32_t slot, const Record& r) const { return r.Populated() ? ListOf(slot).size() : 0; }
    // The item's children get rows, as given.
    void SetList(uint32_t slot, Record& r, std::vector<uint32_t>&& children);
    void DropList(uint32_t slot, Record& r);
    Record& AddRecord(HTREEITEM h, uint32_t parent, int row);
    void EraseRecord(HTREEITEM h, Record& r);
    // Store side (lock held): the current children of a slot, at their exact size.
    std::vector<uint32_t> StoreChildren(uint32_t slot) const;
    // What a sync takes from the store under its lock: the items new to the mirror.
    // Kept in one array and sorted by item when first looked up: a sync of 20,000 new rows
    // would otherwise allocate and hash each.
    struct Snapshot {
        struct Added {
            quint64 key = 0;
            uint32_t firstChild = 0, childCount = 0;   // in children
            int8_t cChildren = 0;
            bool expanded = false;
            bool populated = false;   // an expanded item comes with its children's rows
            bool storeHasChildren = false;
        };
        Added& Add(HTREEITEM h)
        {
            sorted = false;
            Added& added = items.emplace_back();
            added.key = Key(h);
            return added;
        }
        const Added* Find(HTREEITEM h) const;   // the first capture of h
        std::vector<HTREEITEM> children;   // of the populated ones, one run each

    private:
        mutable std::vector<Added> items;
        mutable bool sorted = true;
    };
    static constexpr std::size_t kFewRuns = 4;
    // Store side (lock held): h, and below it what the view shows (expanded items), whose
    // children's rows are claimed for the view in the store.
    // False when a slot among them still holds another mirrored item.
    bool CaptureSubtree(HTREEITEM h, Snapshot& snapshot) const;
    // Makes the rows of h's children from the store as it is now. Nobody has asked for these
    // rows before, so to every view they have always been there and need no model signals;
    // announce sends them anyway, for an item the view may take to have no children.
    void Populate(HTREEITEM h, bool announce);
    Record* PopulatedRecord(HTREEITEM h) const;
    void AddSubtree(HTREEITEM h, uint32_t parent, int row, const Snapshot& snapshot,
                    std::vector<HTREEITEM>& expanded);
    void RemoveSubtree(HTREEITEM h);
    // Captures an item the journal inserted (lock held): its state, or nothing if it has gone
    // since. False when its slot still holds a mirrored item that has gone meanwhile (the
    // journal's rest removes it).
    bool CaptureInserted(HTREEITEM h, Snapshot& snapshot) const;
    // Sync's steps. What it takes from the store under its lock: the row changes, the items
    // whose data changed as they are now, and the items new to the mirror.
    struct DataChange {
        HTREEITEM item;
        int cChildren;
        bool storeHasChildren;
    };
    struct TakenJournal {
        std::vector<TreeStore::RowChange> rowChanges;
        std::vector<DataChange> changed;
        Snapshot snapshot;
    };
    // Takes up to maxChanges of the journal; true when changes are left.
    bool TakeJournal(std::size_t maxChanges, TakenJournal& taken);
    // The row changes replayed per parent; false when they do not fit the mirror.
    bool ApplyRowChanges(const TakenJournal& taken, std::vector<HTREEITEM>& expandedChanges);
    // The changed items' flags, widths and repaints.
    void ApplyDataChanges(const std::vector<DataChange>& changed, std::vector<HTREEITEM>& expandedChanges);
    // What the journal's row changes make of one parent's rows (tree_model.cpp).
    class RowSequence;
    struct ChildrenChange;
    // Replays one parent's row changes on a view of its rows; false if they do not fit them.
    bool Replay(HTREEITEM parent, const std::vector<const TreeStore::RowChange*>& changes,
                const TreeStore::RowChange* journal, ChildrenChange& change) const;
    void RemoveGoneRows(const ChildrenChange& change);
    // What a replay saw of an item, kept per slot for one sync.
    struct Seen {
        uint32_t generation = 0;   // of the item the replay saw here; zero until it sees one
        int32_t net = 0;           // insertions less removals; more removals than insertions mean gone
        bool firstInserted = false;   // its first change inserted it: new to the mirror
    };
    Seen& SeenOf(HTREEITEM h, bool firstInserted) const;
    const Seen* FindSeen(HTREEITEM h) const;
    mutable TreeModelPages<Seen> m_seen;
    mutable std::unordered_map<quint64, Seen> m_seenOther;
    // Brings one parent's rows to what the replay made of them; the change is spent after.
    void SyncChildren(ChildrenChange& change, const Snapshot& snapshot, std::vector<HTREEITEM>& expanded);
    // The rows of parent are put in another order (the same set) by rearrange, in one
    // layout change.
    void Reorder(HTREEITEM parent, const QModelIndex& parentIndex,
                 const std::function<void(std::vector<uint32_t>&)>& rearrange);
    void RenumberRows(uint32_t slot, std::size_t from = 0);
    // An expand button: children, or the flag that promises them.
    bool Offers(uint32_t slot, const Record& r) const
    {
        return r.cChildren != 0 || (r.Populated() ? !ListOf(slot).empty() : r.Has(Record::kStoreHasChildren));
    }
    void NoteOffers(uint32_t slot, Record& r) { r.Set(Record::kOffers, Offers(slot, r)); }
    QModelIndex IndexOfRecord(HTREEITEM h, const Record& r) const
    {
        return h.slot == TreeStore::kRootSlot ? QModelIndex() : createIndex(r.row, 0, Key(h));
    }

    TreeStore& m_store;
    CImageList* m_images = nullptr;
    // The mirrored items by slot, and the rows of those whose children have rows, each at
    // its exact size (free ones reused).
    mutable TreeModelPages<Record> m_records;
    mutable std::unordered_map<uint32_t, std::vector<uint32_t>> m_lists;   // by slot
    mutable uint32_t m_listSlot = UINT32_MAX;   // the last one looked up
    mutable std::vector<uint32_t>* m_list = nullptr;
    std::size_t m_recordCount = 0;
    std::vector<HTREEITEM> m_pendingExpansions;
    bool m_extentDirty = true;            // a pass over every shown row is due
    std::vector<HTREEITEM> m_extentGrown;   // rows added or changed since the last pass
    int m_widest = 0, m_indent = 0;   // as of the last pass
    void NoteExtentGrown(HTREEITEM h);
    // Every shown row in order as fn(slot, depth): the top level's rows and, below each item
    // shown expanded, its children's (those made so far).
    template <class Fn> void ForEachShown(Fn fn) const
    {
        const Record* root = Find(RootHandle());
        if (!root || !root->Populated())
            return;
        // One frame a level (deep chains of directories); a parent's rows stay where they
        // are while its children's are made.
        struct Frame {
            const std::vector<uint32_t>* rows;
            std::size_t next;
        };
        std::vector<Frame> frames{{&ListOf(TreeStore::kRootSlot), 0}};
        while (!frames.empty()) {
            Frame& frame = frames.back();
            if (frame.next >= frame.rows->size()) {
                frames.pop_back();
                continue;
            }
            const uint32_t slot = (*frame.rows)[frame.next++];
            const Record* r = m_records.Find(slot);
            if (!r || r->generation == 0)
                continue;
            fn(slot, static_cast<int>(frames.size()) - 1);
            if (r->Has(Record::kShownExpanded) && r->Populated() && !ListOf(slot).empty())
                frames.push_back(Frame{&ListOf(slot), 0});
        }
    }
    int DepthOf(const Record& r) const;
};
