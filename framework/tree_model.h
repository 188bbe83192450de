// The Qt model of a tree control: a mirror of the store's structure, brought up to date on
// the UI thread from the store's journal (framework-internal). Only what the view can reach
// is mirrored: the rows of an item's children are made the first time anyone asks for them
// (the view laying out an expanded item, an operation looking up an index), so a collapsed
// subtree costs the UI thread nothing while a scan fills it.
#pragma once

#include <QAbstractItemModel>

#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

#include "framework/tree_store.h"

class CImageList;

class TreeModel : public QAbstractItemModel {
public:
    explicit TreeModel(TreeStore& store, QObject* parent = nullptr);

    // Rebuilds the mirror from the whole store (binding).
    void Reset();
    // Applies the journal. expandedChanges receives the items whose expanded state the
    // view must take over.
    void Sync(std::vector<HTREEITEM>& expandedChanges);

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
    // (order, flags), and every other mirrored item answers the store's children flag.
    bool MatchesStore() const;
    // Makes the rows of an item's children now (before the view expands it).
    void MakeRows(HTREEITEM h) { Populate(h, false); }
    // Rows were made on demand: onRowsMade asks for a sync, which takes over the expanded
    // state of the items among them (TakePendingExpansions) and the column's width.
    std::vector<HTREEITEM> TakePendingExpansions();
    std::function<void()> onRowsMade;
    void SetImageList(CImageList* list) { m_images = list; }
    void RefreshItem(HTREEITEM h);

    // The widest label among the rows the view shows: indentation per level plus the text's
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
        int row = 0;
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
    struct Snapshot {
        struct Added {
            int cChildren = 0;
            bool expanded = false;
            bool populated = false;   // an expanded item comes with its children's rows
            bool storeHasChildren = false;
            std::vector<HTREEITEM> children;
        };
        std::unordered_map<quint64, Added> added;
    };
    static constexpr std::size_t kFewRuns = 4;
    // Store side (lock held): h, and below it what the view shows (expanded items), whose
    // children's rows are claimed for the view in the store.
    void CaptureSubtree(HTREEITEM h, Snapshot& snapshot) const;
    // Makes the rows of h's children from the store as it is now. Nobody has asked for these
    // rows before, so to every view they have always been there and need no model signals;
    // announce sends them anyway, for an item the view may take to have no children.
    void Populate(HTREEITEM h, bool announce);
    Node* PopulatedNode(HTREEITEM h) const;
    void AddSubtree(HTREEITEM h, HTREEITEM parent, int row, const Snapshot& snapshot,
                    std::vector<HTREEITEM>& expanded);
    void RemoveSubtree(HTREEITEM h);
    // What a sync takes from the store for an item whose children changed.
    struct ChildrenChange {
        HTREEITEM parent;
        std::vector<HTREEITEM> now;   // the store's children
        std::vector<char> fresh;      // per child in now: it has no row yet
        std::vector<char> gone;       // per current row: its item is gone
    };
    void SyncChildren(const ChildrenChange& change, const Snapshot& snapshot, std::vector<HTREEITEM>& expanded);
    // The children of parent take the given order (the same set) in one layout change.
    void Reorder(HTREEITEM parent, const QModelIndex& parentIndex, std::vector<HTREEITEM> order);
    void RenumberRows(Node& node, std::size_t from = 0);

    TreeStore& m_store;
    CImageList* m_images = nullptr;
    // The mirrored items, found by slot without hashing: a sync, a layout or a width pass
    // over 100,000 rows looks each one up.
    class NodeTable {
    public:
        Node* Find(HTREEITEM h);
        Node& Insert(Node&& node);   // node.self names the item
        void Erase(Node& node);
        void Clear();
        std::size_t Size() const { return m_pool.size() - m_free.size(); }
        template <class Fn> void ForEach(Fn fn)
        {
            for (Node& node : m_pool)
                if (node.self)
                    fn(node);
        }

    private:
        std::vector<uint32_t> m_index;   // per slot: position in m_pool + 1, 0: none
        std::deque<Node> m_pool;         // stable addresses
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
