#include "framework/tree_model.h"

#include <QIcon>

#include <algorithm>

#include "framework/image_list.h"
#include "framework/text_qt.h"

TreeModel::TreeModel(TreeStore& store, QObject* parent) : QAbstractItemModel(parent), m_store(store) {}

HTREEITEM TreeModel::RootHandle() const
{
    // The root's slot never changes; reading the store here would race with workers.
    return HTREEITEM{TreeStore::kRootSlot, TreeStore::kRootGeneration};
}

TreeModel::Node& TreeModel::NodeTable::Insert(Node&& node, int row)
{
    Entry& entry = m_index.At(node.self.slot);
    entry.generation = node.self.generation;
    entry.row = row;
    if (entry.position != 0) {   // the slot's former item (gone from the mirror too)
        Node& old = m_pool[entry.position - 1];
        old = std::move(node);
        return old;
    }
    uint32_t position;
    if (!m_free.empty()) {
        position = m_free.back();
        m_free.pop_back();
        m_pool[position] = std::move(node);
    } else {
        position = static_cast<uint32_t>(m_pool.size());
        m_pool.push_back(std::move(node));
    }
    entry.position = position + 1;
    return m_pool[position];
}

void TreeModel::NodeTable::Erase(Node& node)
{
    const uint32_t position = m_index.At(node.self.slot).position - 1;
    SetOffers(node.self, false);
    m_index.At(node.self.slot) = Entry{};
    node = Node{};
    m_free.push_back(position);
}

void TreeModel::NodeTable::Clear()
{
    m_index.Clear();
    m_offers.clear();
    m_pool.clear();
    m_free.clear();
}

const TreeModel::Node* TreeModel::Find(HTREEITEM h) const
{
    return m_nodes.Find(h);
}

TreeModel::Node* TreeModel::Find(HTREEITEM h)
{
    return m_nodes.Find(h);
}

std::vector<HTREEITEM> TreeModel::StoreChildren(uint32_t slot) const
{
    std::vector<uint32_t> children;
    m_store.ChildrenOf(slot, children);
    std::vector<HTREEITEM> result;
    result.reserve(children.size());
    for (uint32_t c : children)
        result.push_back(HTREEITEM{c, m_store.ItemAt(c).generation});
    return result;
}

void TreeModel::RenumberRows(Node& node, std::size_t from)
{
    for (std::size_t i = from; i < node.children.size(); ++i)
        m_nodes.SetRow(node.children[i], static_cast<int>(i));
}

void TreeModel::AddSubtree(HTREEITEM h, HTREEITEM parent, int row, const Snapshot& snapshot,
                           std::vector<HTREEITEM>& expanded)
{
    struct Pending {
        HTREEITEM item, parent;
        int row;
    };
    std::vector<Pending> pending{{h, parent, row}};
    while (!pending.empty()) {
        Pending p = pending.back();
        pending.pop_back();
        Node node;
        node.parent = p.parent;
        if (const Snapshot::Added* found = snapshot.Find(p.item)) {
            const Snapshot::Added& item = *found;
            node.cChildren = item.cChildren;
            node.populated = item.populated;
            node.storeHasChildren = item.storeHasChildren;
            node.children = item.children;
            if (item.expanded)
                expanded.push_back(p.item);
        }
        for (std::size_t i = 0; i < node.children.size(); ++i)
            pending.push_back(Pending{node.children[i], p.item, static_cast<int>(i)});
        node.self = p.item;
        NoteOffers(m_nodes.Insert(std::move(node), p.row));
        NoteExtentGrown(p.item);
    }
}

const TreeModel::Snapshot::Added* TreeModel::Snapshot::Find(HTREEITEM h) const
{
    auto byKey = [](const Added& a, const Added& b) { return a.key < b.key; };
    if (!sorted) {
        std::stable_sort(items.begin(), items.end(), byKey);
        items.erase(std::unique(items.begin(), items.end(), [](const Added& a, const Added& b) { return a.key == b.key; }),
                    items.end());
        sorted = true;
    }
    Added probe;
    probe.key = Key(h);
    auto it = std::lower_bound(items.begin(), items.end(), probe, byKey);
    return it != items.end() && it->key == probe.key ? &*it : nullptr;
}

bool TreeModel::CaptureSubtree(HTREEITEM h, Snapshot& snapshot) const
{
    bool slotsFree = true;
    std::vector<HTREEITEM> pending{h};
    while (!pending.empty()) {
        HTREEITEM next = pending.back();
        pending.pop_back();
        slotsFree = slotsFree && !m_nodes.HeldByOther(next);
        Snapshot::Added& added = snapshot.Add(next);
        TreeStore::Item& item = m_store.ItemAt(next.slot);
        added.cChildren = item.cChildren;
        added.expanded = (item.state & TVIS_EXPANDED) != 0;
        added.storeHasChildren = item.childRoot != 0;
        if (!added.expanded)
            continue;   // its rows wait until someone asks for them
        item.viewChildren = true;
        added.populated = true;
        added.children = StoreChildren(next.slot);
        pending.insert(pending.end(), added.children.begin(), added.children.end());
    }
    return slotsFree;
}

void TreeModel::Populate(HTREEITEM h, bool announce)
{
    Node* node = Find(h);
    if (!node || node->populated)
        return;
    Snapshot snapshot;
    std::vector<HTREEITEM> children;
    {
        const auto lock = m_store.Lock();
        TreeStore::Item* item = h.slot == TreeStore::kRootSlot ? &m_store.ItemAt(0) : m_store.GetLive(h);
        if (item) {   // an item being deleted has no rows; the next sync drops it
            item->viewChildren = true;
            children = StoreChildren(h.slot);
            for (HTREEITEM c : children)
                CaptureSubtree(c, snapshot);
        }
    }
    const bool signal = announce && !children.empty();
    if (signal)
        beginInsertRows(IndexOfNode(*node), 0, static_cast<int>(children.size()) - 1);
    node->populated = true;
    node->storeHasChildren = false;
    node->children = children;
    NoteOffers(*node);
    std::vector<HTREEITEM> expanded;
    for (std::size_t i = 0; i < children.size(); ++i)
        AddSubtree(children[i], h, static_cast<int>(i), snapshot, expanded);
    if (signal)
        endInsertRows();
    m_extentDirty = true;
    m_pendingExpansions.insert(m_pendingExpansions.end(), expanded.begin(), expanded.end());
    if (onRowsMade)
        onRowsMade();
}

TreeModel::Node* TreeModel::PopulatedNode(HTREEITEM h) const
{
    auto* self = const_cast<TreeModel*>(this);
    Node* node = self->Find(h);
    if (node && !node->populated)
        self->Populate(h, false);
    return node;
}

std::vector<HTREEITEM> TreeModel::TakePendingExpansions()
{
    std::vector<HTREEITEM> pending;
    pending.swap(m_pendingExpansions);
    return pending;
}

void TreeModel::RemoveSubtree(HTREEITEM h)
{
    // Without recursion: a deep chain of directories must not exhaust the stack.
    std::vector<HTREEITEM> pending{h};
    while (!pending.empty()) {
        HTREEITEM next = pending.back();
        pending.pop_back();
        Node* found = Find(next);
        if (!found)
            continue;
        pending.insert(pending.end(), found->children.begin(), found->children.end());
        m_nodes.Erase(*found);
    }
}

void TreeModel::Reset()
{
    const auto lock = m_store.Lock();
    beginResetModel();
    m_nodes.Clear();
    m_pendingExpansions.clear();
    for (std::size_t slot = 0; slot < m_store.SlotCount(); ++slot)
        m_store.ItemAt(slot).viewChildren = false;
    m_store.ItemAt(TreeStore::kRootSlot).viewChildren = true;
    std::vector<HTREEITEM> expanded;
    Snapshot snapshot;
    Node root;
    root.populated = true;
    root.children = StoreChildren(TreeStore::kRootSlot);
    for (HTREEITEM h : root.children)
        CaptureSubtree(h, snapshot);
    std::vector<HTREEITEM> children = root.children;
    root.self = RootHandle();
    m_nodes.Insert(std::move(root), 0);
    for (std::size_t i = 0; i < children.size(); ++i)
        AddSubtree(children[i], RootHandle(), static_cast<int>(i), snapshot, expanded);
    m_store.ClearJournal();
    m_extentDirty = true;
    endResetModel();
    // A reset after a journal that did not fit: the view takes the expanded states anew.
    m_pendingExpansions.insert(m_pendingExpansions.end(), expanded.begin(), expanded.end());
}

namespace {

// The rows of one parent while part of the journal is replayed on them, in blocks: a change
// anywhere among 100,000 rows moves a few hundred handles, not all of them.
class RowSequence {
public:
    struct Entry {
        HTREEITEM item;
        bool replayed;   // put here by a replayed change
    };
    explicit RowSequence(const std::vector<HTREEITEM>& rows) { Assign(rows, false); }
    std::size_t Size() const { return m_size; }
    void Assign(const std::vector<HTREEITEM>& rows, bool replayed)
    {
        m_blocks.clear();
        m_sizes.clear();
        m_size = rows.size();
        for (std::size_t i = 0; i < rows.size(); i += kBlock) {
            std::vector<Entry>& block = m_blocks.emplace_back();
            const std::size_t end = std::min(i + kBlock, rows.size());
            block.reserve(end - i);
            for (std::size_t j = i; j < end; ++j)
                block.push_back(Entry{rows[j], replayed});
            m_sizes.push_back(static_cast<uint32_t>(block.size()));
        }
    }
    bool Insert(std::size_t row, HTREEITEM item)
    {
        if (row > m_size)
            return false;
        if (m_blocks.empty()) {
            m_blocks.emplace_back();
            m_sizes.push_back(0);
        }
        std::size_t b = 0;
        while (row > m_sizes[b] && b + 1 < m_sizes.size())
            row -= m_sizes[b++];
        std::vector<Entry>& block = m_blocks[b];
        block.insert(block.begin() + static_cast<std::ptrdiff_t>(row), Entry{item, true});
        ++m_sizes[b];
        ++m_size;
        if (block.size() >= 2 * kBlock) {
            std::vector<Entry> second(block.begin() + kBlock, block.end());
            block.resize(kBlock);
            m_sizes[b] = kBlock;
            m_sizes.insert(m_sizes.begin() + static_cast<std::ptrdiff_t>(b) + 1, static_cast<uint32_t>(second.size()));
            m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(second));
        }
        return true;
    }
    bool Erase(std::size_t row, HTREEITEM item)
    {
        if (row >= m_size)
            return false;
        std::size_t b = 0;
        while (row >= m_sizes[b])
            row -= m_sizes[b++];
        std::vector<Entry>& block = m_blocks[b];
        if (!(block[row].item == item))
            return false;
        block.erase(block.begin() + static_cast<std::ptrdiff_t>(row));
        --m_sizes[b];
        --m_size;
        if (block.empty()) {
            m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(b));
            m_sizes.erase(m_sizes.begin() + static_cast<std::ptrdiff_t>(b));
        }
        return true;
    }
    template <class Fn> void ForEach(Fn fn) const
    {
        for (const std::vector<Entry>& block : m_blocks)
            for (const Entry& e : block)
                fn(e);
    }

private:
    static constexpr std::size_t kBlock = 256;
    std::vector<std::vector<Entry>> m_blocks;
    std::vector<uint32_t> m_sizes;   // per block, scanned to find a row
    std::size_t m_size = 0;
};

} // namespace

TreeModel::Seen& TreeModel::SeenOf(HTREEITEM h, bool firstInserted) const
{
    Seen& s = m_seen.At(h.slot);
    if (s.stamp != m_seenStamp) {
        s = Seen{m_seenStamp, h.generation, firstInserted, 0};
        return s;
    }
    if (s.generation == h.generation)
        return s;
    // Two items of one slot in one replay (one gone, its slot reused).
    auto [it, fresh] = m_seenOther.try_emplace(Key(h), Seen{m_seenStamp, h.generation, firstInserted, 0});
    return it->second;
}

const TreeModel::Seen* TreeModel::FindSeen(HTREEITEM h) const
{
    const Seen* seen = m_seen.Find(h.slot);
    if (!seen || seen->stamp != m_seenStamp)
        return nullptr;
    if (seen->generation == h.generation)
        return seen;
    auto it = m_seenOther.find(Key(h));
    return it == m_seenOther.end() ? nullptr : &it->second;
}

bool TreeModel::Replay(HTREEITEM parent, const std::vector<const TreeStore::RowChange*>& changes,
                       ChildrenChange& change) const
{
    const Node* node = Find(parent);
    if (!node || !node->populated)
        return true;   // not mirrored any more (removed by an earlier change)
    RowSequence rows(node->children);
    // Per item the changes name: whether its first one inserted it (it is new to the mirror),
    // and how often it was inserted less removed (below zero: gone).
    if (++m_seenStamp == 0) {
        m_seen.Clear();
        m_seenStamp = 1;
    }
    m_seenOther.clear();
    bool anyGone = false;
    for (const TreeStore::RowChange* c : changes) {
        switch (c->kind) {
        case TreeStore::RowChange::kInserted:
            if (!rows.Insert(c->row, c->item))
                return false;
            ++SeenOf(c->item, true).net;
            break;
        case TreeStore::RowChange::kRemoved:
            if (!rows.Erase(c->row, c->item))
                return false;
            anyGone = --SeenOf(c->item, false).net < 0 || anyGone;
            break;
        case TreeStore::RowChange::kReordered:
            if (c->order.size() != rows.Size())
                return false;
            rows.Assign(c->order, true);
            break;
        }
    }
    change.parent = parent;
    change.now.reserve(rows.Size());
    change.fresh.reserve(rows.Size());
    rows.ForEach([&](const RowSequence::Entry& e) {
        change.now.push_back(e.item);
        const Seen* seen = e.replayed ? FindSeen(e.item) : nullptr;
        change.fresh.push_back(seen && seen->firstInserted ? 1 : 0);
    });
    if (anyGone)
        for (std::size_t r = 0; r < node->children.size(); ++r)
            if (const Seen* seen = FindSeen(node->children[r]); seen && seen->net < 0)
                change.goneRows.push_back(static_cast<int>(r));
    return true;
}

void TreeModel::RemoveGoneRows(const ChildrenChange& change)
{
    const HTREEITEM parent = change.parent;
    Node* node = Find(parent);
    const std::vector<int>& gone = change.goneRows;
    if (!node || gone.empty())
        return;
    const QModelIndex parentIndex = IndexOfNode(*node);
    std::size_t runs = 0;
    for (std::size_t k = 0; k < gone.size(); ++k)
        if (k == 0 || gone[k - 1] + 1 != gone[k])
            ++runs;
    if (runs > kFewRuns) {
        // Many scattered rows: moved to the end by one layout change and removed as one run,
        // since each run renumbers the rows after it.
        std::vector<char> isGone(node->children.size());
        for (int r : gone)
            isGone[static_cast<std::size_t>(r)] = 1;
        std::vector<HTREEITEM> order;
        order.reserve(node->children.size());
        for (std::size_t r = 0; r < node->children.size(); ++r)
            if (!isGone[r])
                order.push_back(node->children[r]);
        for (int r : gone)
            order.push_back(node->children[static_cast<std::size_t>(r)]);
        Reorder(parent, parentIndex, std::move(order));
        node = Find(parent);
        const std::size_t first = node->children.size() - gone.size();
        beginRemoveRows(parentIndex, static_cast<int>(first), static_cast<int>(node->children.size()) - 1);
        for (std::size_t r = first; r < node->children.size(); ++r)
            RemoveSubtree(node->children[r]);
        node->children.resize(first);
        endRemoveRows();
        return;
    }
    // From the bottom up, one contiguous run at a time.
    for (std::size_t k = gone.size(); k > 0;) {
        const int last = gone[--k];
        int first = last;
        while (k > 0 && gone[k - 1] + 1 == first)
            first = gone[--k];
        beginRemoveRows(parentIndex, first, last);
        for (int r = first; r <= last; ++r)
            RemoveSubtree(node->children[static_cast<std::size_t>(r)]);
        node->children.erase(node->children.begin() + first, node->children.begin() + last + 1);
        RenumberRows(*node, static_cast<std::size_t>(first));
        endRemoveRows();
    }
}

void TreeModel::SyncChildren(const ChildrenChange& change, const Snapshot& snapshot,
                             std::vector<HTREEITEM>& expanded)
{
    const HTREEITEM parent = change.parent;
    const std::vector<HTREEITEM>& now = change.now;
    Node* node = Find(parent);
    if (!node || now == node->children)
        return;
    const QModelIndex parentIndex = IndexOfNode(*node);

    // The rows that stay, in their new order; persistent indexes (expanded and selected
    // rows) move with them.
    std::vector<HTREEITEM> target;
    target.reserve(node->children.size());
    for (std::size_t k = 0; k < now.size(); ++k)
        if (!change.fresh[k])
            target.push_back(now[k]);
    if (target != node->children)
        Reorder(parent, parentIndex, std::move(target));

    // New rows. A few runs are inserted where they belong; many scattered ones (a big
    // directory filling up between two syncs) are appended as one run and then moved into
    // place by one layout change, since each run renumbers the rows after it.
    node = Find(parent);
    std::size_t runs = 0;
    for (std::size_t k = 0; k < now.size(); ++k)
        if (change.fresh[k] && (k == 0 || !change.fresh[k - 1]))
            ++runs;
    if (runs == 0)
        return;
    if (runs > kFewRuns) {
        const std::size_t first = node->children.size();
        const std::size_t added = now.size() - first;
        beginInsertRows(parentIndex, static_cast<int>(first), static_cast<int>(first + added - 1));
        for (std::size_t k = 0; k < now.size(); ++k)
            if (change.fresh[k])
                node->children.push_back(now[k]);
        for (std::size_t j = first; j < node->children.size(); ++j)
            AddSubtree(node->children[j], parent, static_cast<int>(j), snapshot, expanded);
        endInsertRows();
        Reorder(parent, parentIndex, now);
        return;
    }
    std::size_t k = 0;
    while (k < now.size()) {
        if (!change.fresh[k]) {
            ++k;
            continue;
        }
        std::size_t m = k;
        while (m < now.size() && change.fresh[m])
            ++m;
        beginInsertRows(parentIndex, static_cast<int>(k), static_cast<int>(m - 1));
        node->children.insert(node->children.begin() + static_cast<std::ptrdiff_t>(k),
                              now.begin() + static_cast<std::ptrdiff_t>(k),
                              now.begin() + static_cast<std::ptrdiff_t>(m));
        for (std::size_t j = k; j < m; ++j)
            AddSubtree(now[j], parent, static_cast<int>(j), snapshot, expanded);
        node = Find(parent);
        RenumberRows(*node, m);
        endInsertRows();
        k = m;
    }
}

void TreeModel::Reorder(HTREEITEM parent, const QModelIndex& parentIndex, std::vector<HTREEITEM> order)
{
    QList<QPersistentModelIndex> parents{QPersistentModelIndex(parentIndex)};
    emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    Node* node = Find(parent);
    node->children = std::move(order);
    RenumberRows(*node);
    // Persistent indexes are few (expanded and selected rows): each takes its row's new number.
    QModelIndexList from, to;
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex& idx : persistent) {
        quint64 key = idx.internalId();
        const Node* child = Find(FromKey(key));
        if (!child || !(child->parent == parent))
            continue;
        from.append(idx);
        to.append(createIndex(RowOf(*child), idx.column(), key));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

bool TreeModel::CaptureInserted(HTREEITEM h, Snapshot& snapshot) const
{
    if (!m_store.GetLive(h)) {
        snapshot.Add(h);   // gone since: a bare row, until its removal comes
        return !m_nodes.HeldByOther(h);
    }
    return CaptureSubtree(h, snapshot);
}

bool TreeModel::Sync(std::vector<HTREEITEM>& expandedChanges, std::size_t maxChanges)
{
    TakenJournal taken;
    const bool more = TakeJournal(maxChanges, taken);
    if (!ApplyRowChanges(taken, expandedChanges)) {
        // The journal does not fit the mirror: start it anew from the store.
        Q_ASSERT(!"row journal does not fit the mirror");
        Reset();
        return more;
    }
    ApplyDataChanges(taken.changed, expandedChanges);
    return more;
}

bool TreeModel::TakeJournal(std::size_t maxChanges, TakenJournal& taken)
{
    // Under the store's lock only the journal and the items new to the mirror are copied out:
    // the mirror and the view's signals then run without holding up the threads that fill
    // the store.
    const auto lock = m_store.Lock();
    m_store.TakeJournalRows(maxChanges, taken.rowChanges);
    // An item captured now may take the slot of a mirrored one whose removal is still in
    // the journal: then the rest is taken too, so that the removal comes first.
    bool tookAll = false;
    for (std::size_t k = 0; k < taken.rowChanges.size(); ++k) {
        const TreeStore::RowChange& c = taken.rowChanges[k];
        if (c.kind != TreeStore::RowChange::kInserted || Find(c.item))
            continue;
        if (!CaptureInserted(c.item, taken.snapshot) && !tookAll) {
            m_store.TakeJournalRows(SIZE_MAX, taken.rowChanges);
            tookAll = true;
        }
    }
    std::vector<HTREEITEM> journalData;
    m_store.TakeJournalData(maxChanges, journalData);
    taken.changed.reserve(journalData.size());
    for (HTREEITEM h : journalData)
        if (const TreeStore::Item* item = m_store.GetLive(h))
            taken.changed.push_back(DataChange{h, item->cChildren, item->childRoot != 0});
    return !m_store.JournalEmpty();
}

bool TreeModel::ApplyRowChanges(const TakenJournal& taken, std::vector<HTREEITEM>& expandedChanges)
{
    // The row changes per parent, in the order made. Each parent's are replayed on a copy of
    // its rows; then the gone rows go everywhere before any new row comes, since a new item
    // may reuse the slot of a gone one.
    std::vector<std::pair<HTREEITEM, std::vector<const TreeStore::RowChange*>>> groups;
    {
        std::unordered_map<quint64, std::size_t> groupOf;
        for (const TreeStore::RowChange& c : taken.rowChanges) {
            const HTREEITEM parent = c.parent.slot == TreeStore::kRootSlot ? RootHandle() : c.parent;
            auto [it, fresh] = groupOf.try_emplace(Key(parent), groups.size());
            if (fresh)
                groups.emplace_back(parent, std::vector<const TreeStore::RowChange*>{});
            groups[it->second].second.push_back(&c);
        }
    }
    std::vector<ChildrenChange> parents(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (!Replay(groups[g].first, groups[g].second, parents[g]))
            return false;
    for (const ChildrenChange& change : parents)
        if (!change.goneRows.empty()) {
            m_extentDirty = true;   // the widest row may be gone
            RemoveGoneRows(change);
        }
    for (const ChildrenChange& change : parents)
        if (change.parent)
            SyncChildren(change, taken.snapshot, expandedChanges);
    for (const ChildrenChange& change : parents)
        if (const Node* node = change.parent ? Find(change.parent) : nullptr)
            NoteOffers(*node);
    return true;
}

void TreeModel::ApplyDataChanges(const std::vector<DataChange>& changed, std::vector<HTREEITEM>& expandedChanges)
{
    // One repaint request per parent for the span of its changed rows: a view looks each
    // signalled index up among its shown rows, which would make a big directory quadratic.
    std::unordered_map<quint64, std::pair<int, int>> spans;   // parent, first and last row
    std::vector<HTREEITEM> announce;
    for (const DataChange& c : changed) {
        Node* node = Find(c.item);
        if (!node)
            continue;
        const bool offered = node->cChildren != 0 || node->storeHasChildren;
        node->cChildren = c.cChildren;
        if (node->textWidth >= 0 && DepthOf(*node) * m_indent + node->textWidth >= m_widest)
            m_extentDirty = true;   // the widest row is relabelled: it may be narrower now
        node->textWidth = -1;
        node->textExact = false;
        NoteExtentGrown(c.item);
        if (!node->populated)
            node->storeHasChildren = c.storeHasChildren;
        NoteOffers(*node);
        if (!node->populated) {
            // A first child of an item without the flag: its rows come announced, so the
            // view puts up the expand button.
            if (!offered && c.storeHasChildren && c.cChildren == 0)
                announce.push_back(c.item);
        }
        const int row = RowOf(*node);
        auto [span, fresh] = spans.try_emplace(Key(node->parent), row, row);
        if (!fresh) {
            span->second.first = std::min(span->second.first, row);
            span->second.second = std::max(span->second.second, row);
        }
        expandedChanges.push_back(c.item);
    }
    for (const auto& [key, span] : spans) {
        const Node* parent = Find(FromKey(key));
        if (!parent || span.second >= static_cast<int>(parent->children.size()))
            continue;
        emit dataChanged(createIndex(span.first, 0, Key(parent->children[static_cast<std::size_t>(span.first)])),
                         createIndex(span.second, 0, Key(parent->children[static_cast<std::size_t>(span.second)])));
    }
    for (HTREEITEM h : announce)
        Populate(h, true);
}

void TreeModel::RefreshItem(HTREEITEM h)
{
    if (const Node* node = Find(h)) {
        QModelIndex idx = IndexOfNode(*node);
        emit dataChanged(idx, idx);
    }
}

QModelIndex TreeModel::IndexOf(HTREEITEM h) const
{
    if (!h || h.slot == TreeStore::kRootSlot)
        return QModelIndex();
    if (const Node* node = Find(h))
        return IndexOfNode(*node);
    // The ancestors up to the nearest one with a row, then their rows made top down.
    std::vector<HTREEITEM> chain;
    {
        const auto lock = m_store.Lock();
        const TreeStore::Item* item = m_store.GetLive(h);
        if (!item)
            return QModelIndex();
        for (uint32_t p = item->parent;; p = m_store.ItemAt(p).parent) {
            HTREEITEM ancestor = p == TreeStore::kRootSlot ? RootHandle() : m_store.HandleOf(p);
            chain.push_back(ancestor);
            if (p == TreeStore::kRootSlot || Find(ancestor))
                break;
        }
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!PopulatedNode(*it))
            return QModelIndex();
    const Node* node = Find(h);
    return node ? IndexOfNode(*node) : QModelIndex();
}

HTREEITEM TreeModel::HandleOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return HTREEITEM{};
    return FromKey(index.internalId());
}

bool TreeModel::Mirrors(HTREEITEM h) const
{
    return Find(h) != nullptr;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    const Node* node = PopulatedNode(parent.isValid() ? FromKey(parent.internalId()) : RootHandle());
    if (!node || row >= static_cast<int>(node->children.size()))
        return QModelIndex();
    return createIndex(row, 0, Key(node->children[static_cast<std::size_t>(row)]));
}

QModelIndex TreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    const Node* node = Find(FromKey(child.internalId()));
    if (!node || !node->parent || node->parent == RootHandle())
        return QModelIndex();
    const Node* parentNode = Find(node->parent);
    return parentNode ? IndexOfNode(*parentNode) : QModelIndex();
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const Node* node = PopulatedNode(parent.isValid() ? FromKey(parent.internalId()) : RootHandle());
    return node ? static_cast<int>(node->children.size()) : 0;
}

int TreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool TreeModel::hasChildren(const QModelIndex& parent) const
{
    // The children flag is what the view offers: an expand button before any child exists.
    if (parent.isValid())
        return m_nodes.Offers(FromKey(parent.internalId()));
    const Node* root = Find(RootHandle());
    return root && !root->children.empty();
}

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // A painted row asks for many roles; only these take the store's lock.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::DecorationRole &&
        role != Qt::ToolTipRole)
        return QVariant();
    HTREEITEM h = FromKey(index.internalId());
    const auto lock = m_store.Lock();
    const TreeStore::Item* item = m_store.Get(h);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return framework::ToQString(m_store.TextOf(h.slot));
    case Qt::DecorationRole: {
        if (!m_images)
            return QVariant();
        int image = m_store.ImageOf(h.slot, m_store.SelectedSlot() == h.slot);
        QIcon icon = m_images->IconAt(image);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::ToolTipRole: {
        const std::string* tip = m_store.ToolTipOf(h.slot);
        return tip ? QVariant(framework::ToQString(*tip)) : QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant TreeModel::headerData(int, Qt::Orientation, int) const
{
    return {};
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
