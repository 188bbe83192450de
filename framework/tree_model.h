// The Qt model of a tree control: a mirror of the store's structure, brought up to date on
// the UI thread from the store's journal (framework-internal). Only what the view can reach
// is mirrored: the rows of an item's children are made the first time anyone asks for them
// (the view laying out an expanded item, an operation looking up an index), so a collapsed
// subtree costs the UI thread nothing while a scan fills it.
#pragma once

#include <QAbstractItemModel>

#include <cstdint>
#include <deque>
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
        const Node* node = Find(h);
        return node && node->populated;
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
    int WidestShown(const std::function<bool(const QModelIndex&)>& isExpanded,
                    const std::function<int(const std::string&)>& measure,
                    const std::function<int(const std::string&)>& estimate,
                    const std::vector<HTREEITEM>& onScreen, int indent);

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
    struct Node {
        HTREEITEM self;
        HTREEITEM parent;
        int cChildren = 0;
        int textWidth = -1;   // not measured yet
        bool textExact = false;   // textWidth is measured, not estimated
        bool populated = false;         // children holds the rows of the store's children
        bool storeHasChildren = false;  // while not populated: the store has children
        std::vector<HTREEITEM> children;
    };
    static quint64 Key(HTREEITEM h) { return (quint64(h.generation) << 32) | h.slot; }
    static HTREEITEM FromKey(quint64 k) { return HTREEITEM{uint32_t(k & 0xFFFFFFFFu), uint32_t(k >> 32)}; }
    HTREEITEM RootHandle() const;
    const Node* Find(HTREEITEM h) const;
    Node* Find(HTREEITEM h);
    // Store side (lock held): the current children of a slot, as handles.
    std::vector<HTREEITEM> StoreChildren(uint32_t slot) const;
    // What a sync takes from the store under its lock: the items new to the mirror.
    // Kept in one array and sorted by item when first looked up: a sync of 20,000 new rows
    // would otherwise allocate and hash each.
    struct Snapshot {
        struct Added {
            quint64 key = 0;
            int cChildren = 0;
            bool expanded = false;
            bool populated = false;   // an expanded item comes with its children's rows
            bool storeHasChildren = false;
            std::vector<HTREEITEM> children;
        };
        Added& Add(HTREEITEM h)
        {
            sorted = false;
            Added& added = items.emplace_back();
            added.key = Key(h);
            return added;
        }
        const Added* Find(HTREEITEM h) const;   // the first capture of h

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
    Node* PopulatedNode(HTREEITEM h) const;
    void AddSubtree(HTREEITEM h, HTREEITEM parent, int row, const Snapshot& snapshot,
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
    // What the journal's row changes make of one parent's rows.
    struct ChildrenChange {
        HTREEITEM parent;
        std::vector<HTREEITEM> now;   // the children after the changes
        std::vector<char> fresh;      // per child in now: it has no row yet
        std::vector<int> goneRows;    // current rows whose items are gone, ascending
    };
    // Replays one parent's row changes on a copy of its rows; false if they do not fit them.
    bool Replay(HTREEITEM parent, const std::vector<const TreeStore::RowChange*>& changes,
                ChildrenChange& change) const;
    void RemoveGoneRows(const ChildrenChange& change);
    // What a replay saw of an item, kept per slot and marked with the replay's stamp.
    struct Seen {
        uint32_t stamp = 0;
        uint32_t generation = 0;
        bool firstInserted = false;   // its first change inserted it: new to the mirror
        int net = 0;                  // insertions less removals; below zero: gone
    };
    Seen& SeenOf(HTREEITEM h, bool firstInserted) const;
    const Seen* FindSeen(HTREEITEM h) const;
    mutable TreeModelPages<Seen> m_seen;
    mutable std::unordered_map<quint64, Seen> m_seenOther;
    mutable uint32_t m_seenStamp = 0;
    void SyncChildren(const ChildrenChange& change, const Snapshot& snapshot, std::vector<HTREEITEM>& expanded);
    // The children of parent take the given order (the same set) in one layout change.
    void Reorder(HTREEITEM parent, const QModelIndex& parentIndex, std::vector<HTREEITEM> order);
    void RenumberRows(Node& node, std::size_t from = 0);
    int RowOf(const Node& node) const { return m_nodes.Row(node.self); }
    // An expand button: children, or the flag that promises them.
    static bool Offers(const Node& node)
    {
        return node.cChildren != 0 || (node.populated ? !node.children.empty() : node.storeHasChildren);
    }
    void NoteOffers(const Node& node) { m_nodes.SetOffers(node.self, Offers(node)); }
    QModelIndex IndexOfNode(const Node& node) const
    {
        return node.self == RootHandle() ? QModelIndex() : createIndex(RowOf(node), 0, Key(node.self));
    }

    TreeStore& m_store;
    CImageList* m_images = nullptr;
    // The mirrored items, found by slot without hashing: a sync, a layout or a width pass
    // over 100,000 rows looks each one up. Rows are kept beside the slots, so that renumbering
    // the rows of a big directory touches a small array, not every node.
    class NodeTable {
    public:
        Node* Find(HTREEITEM h)
        {
            const Entry* e = m_index.Find(h.slot);
            return e && e->position != 0 && e->generation == h.generation ? &m_pool[e->position - 1] : nullptr;
        }
        Node& Insert(Node&& node, int row);   // node.self names the item
        void Erase(Node& node);
        void Clear();
        // The row of a mirrored item among its parent's rows.
        int Row(HTREEITEM h) const
        {
            const Entry* e = m_index.Find(h.slot);
            return e ? e->row : 0;
        }
        void SetRow(HTREEITEM h, int row)
        {
            if (Entry* e = m_index.Find(h.slot); e && e->generation == h.generation)
                e->row = row;
        }
        // What hasChildren answers for a mirrored item, one bit per slot: a layout of the
        // view asks it of every row, and 100,000 rows' bits stay in the cache.
        bool Offers(HTREEITEM h) const
        {
            return h.slot / 64 < m_offers.size() && (m_offers[h.slot / 64] >> (h.slot % 64) & 1) != 0;
        }
        void SetOffers(HTREEITEM h, bool offers)
        {
            const Entry* e = m_index.Find(h.slot);
            if (!e || e->generation != h.generation)
                return;
            if (h.slot / 64 >= m_offers.size())
                m_offers.resize(h.slot / 64 + 1);
            const uint64_t bit = uint64_t(1) << (h.slot % 64);
            m_offers[h.slot / 64] = offers ? m_offers[h.slot / 64] | bit : m_offers[h.slot / 64] & ~bit;
        }
        // The slot holds a mirrored item other than h (one that has gone from the store).
        bool HeldByOther(HTREEITEM h) const
        {
            const Entry* e = m_index.Find(h.slot);
            return e && e->position != 0 && e->generation != h.generation;
        }
        std::size_t Size() const { return m_pool.size() - m_free.size(); }
        template <class Fn> void ForEach(Fn fn)
        {
            for (Node& node : m_pool)
                if (node.self)
                    fn(node);
        }

    private:
        struct Entry {
            uint32_t position = 0;   // in m_pool + 1, 0: none
            uint32_t generation = 0;
            int row = 0;
        };
        TreeModelPages<Entry> m_index;   // per slot
        std::vector<uint64_t> m_offers;   // per slot, bits
        std::deque<Node> m_pool;      // stable addresses
        std::vector<uint32_t> m_free;
    };
    mutable NodeTable m_nodes;
    std::vector<HTREEITEM> m_pendingExpansions;
    bool m_extentDirty = true;            // a pass over every shown row is due
    std::vector<HTREEITEM> m_extentGrown;   // rows added or changed since the last pass
    int m_widest = 0, m_indent = 0;   // as of the last pass
    void NoteExtentGrown(HTREEITEM h);
    int DepthOf(const Node& node) const;
};
