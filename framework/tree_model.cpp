#include "framework/tree_model.h"

#include <QIcon>

#include <algorithm>
#include <optional>

#include "framework/image_list.h"
#include "framework/text_qt.h"

TreeModel::TreeModel(TreeStore& store, QObject* parent) : QAbstractItemModel(parent), m_store(store) {}

HTREEITEM TreeModel::RootHandle() const
{
    // The root's slot never changes; reading the store here would race with workers.
    return HTREEITEM{TreeStore::kRootSlot, TreeStore::kRootGeneration};
}

const TreeModel::Record* TreeModel::Find(HTREEITEM h) const
{
    const Record* r = m_records.Find(h.slot);
    return r && h.generation != 0 && r->generation == h.generation ? r : nullptr;
}

TreeModel::Record* TreeModel::Find(HTREEITEM h)
{
    Record* r = m_records.Find(h.slot);
    return r && h.generation != 0 && r->generation == h.generation ? r : nullptr;
}

void TreeModel::SetList(uint32_t slot, Record& r, std::vector<uint32_t>&& children)
{
    m_lists[slot] = std::move(children);   // others stay where they are
    r.Set(Record::kPopulated, true);
}

void TreeModel::DropList(uint32_t slot, Record& r)
{
    if (!r.Populated())
        return;
    m_lists.erase(slot);
    if (m_listSlot == slot)
        m_listSlot = UINT32_MAX;
    r.Set(Record::kPopulated, false);
}

TreeModel::Record& TreeModel::AddRecord(HTREEITEM h, uint32_t parent, int row)
{
    Record* existing = m_records.Find(h.slot);
    if (existing && existing->generation != 0)
        DropList(h.slot, *existing);   // the slot's former item (gone from the mirror too)
    else
        ++m_recordCount;
    Record& r = existing && existing->generation != 0 ? *existing : m_records.Acquire(h.slot);
    r = Record{};
    r.generation = h.generation;
    r.parent = parent;
    r.row = row;
    return r;
}

void TreeModel::EraseRecord(HTREEITEM h, Record& r)
{
    DropList(h.slot, r);
    r = Record{};
    --m_recordCount;
    m_records.Release(h.slot);   // r may be gone with its page
}

std::vector<uint32_t> TreeModel::StoreChildren(uint32_t slot) const
{
    std::vector<uint32_t> children;   // made at its exact size
    m_store.ChildrenOf(slot, children);
    return children;
}

void TreeModel::RenumberRows(uint32_t slot, std::size_t from)
{
    const std::vector<uint32_t>& list = ListOf(slot);
    for (std::size_t i = from; i < list.size(); ++i)
        m_records.Find(list[i])->row = static_cast<int>(i);
}

void TreeModel::AddSubtree(HTREEITEM h, uint32_t parent, int row, const Snapshot& snapshot,
                           std::vector<HTREEITEM>& expanded)
{
    struct Pending {
        HTREEITEM item;
        uint32_t parent;
        int row;
    };
    std::vector<Pending> pending{{h, parent, row}};
    while (!pending.empty()) {
        Pending p = pending.back();
        pending.pop_back();
        Record& r = AddRecord(p.item, p.parent, p.row);
        if (const Snapshot::Added* found = snapshot.Find(p.item)) {
            const Snapshot::Added& item = *found;
            r.cChildren = item.cChildren;
            r.Set(Record::kStoreHasChildren, item.storeHasChildren);
            if (item.populated) {
                std::vector<uint32_t> children(item.childCount);
                for (uint32_t i = 0; i < item.childCount; ++i) {
                    const HTREEITEM c = snapshot.children[item.firstChild + i];
                    children[i] = c.slot;
                    pending.push_back(Pending{c, p.item.slot, static_cast<int>(i)});
                }
                SetList(p.item.slot, r, std::move(children));
            }
            if (item.expanded)
                expanded.push_back(p.item);
        }
        NoteOffers(p.item.slot, r);
        NoteExtentGrown(p.item);
    }
}

// Sorting waits for the first lookup, so capturing under the store's lock costs no more than
// appending; after that each lookup is a binary search.
const TreeModel::Snapshot::Added* TreeModel::Snapshot::Find(HTREEITEM h) const
{
    auto byKey = [](const Added& a, const Added& b) { return a.key < b.key; };
    if (!sorted) {
        // One item can be captured twice, for instance when it was inserted and then moved. The
        // stable sort keeps such entries in the order added, and unique keeps the first: A, B, A
        // becomes A, A, B and then A, B.
        std::stable_sort(items.begin(), items.end(), byKey);
        items.erase(std::unique(items.begin(), items.end(), [](const Added& a, const Added& b) { return a.key == b.key; }),
                    items.end());
        sorted = true;
    }
    Added probe;
    probe.key = Key(h);
    auto it = std::lower_bound(items.begin(), items.end(), probe, byKey);
    // lower_bound stops at the first key that is not smaller, which may belong to another item, so
    // equality is checked too.
    return it != items.end() && it->key == probe.key ? &*it : nullptr;
}

bool TreeModel::CaptureSubtree(HTREEITEM h, Snapshot& snapshot) const
{
    bool slotsFree = true;
    std::vector<HTREEITEM> pending{h};
    std::vector<uint32_t> children;
    while (!pending.empty()) {
        HTREEITEM next = pending.back();
        pending.pop_back();
        slotsFree = slotsFree && !HeldByOther(next);
        Snapshot::Added& added = snapshot.Add(next);
        TreeStore::Item& item = m_store.ItemAt(next.slot);
        added.cChildren = item.cChildren;
        added.expanded = (item.state & TVIS_EXPANDED) != 0;
        added.storeHasChildren = item.childRoot != 0;
        if (!added.expanded)
            continue;   // its rows wait until someone asks for them
        item.viewChildren = true;
        added.populated = true;
        m_store.ChildrenOf(next.slot, children);
        added.firstChild = static_cast<uint32_t>(snapshot.children.size());
        added.childCount = static_cast<uint32_t>(children.size());
        for (uint32_t c : children) {
            const HTREEITEM child{c, m_store.ItemAt(c).generation};
            snapshot.children.push_back(child);
            pending.push_back(child);
        }
    }
    return slotsFree;
}

void TreeModel::Populate(HTREEITEM h, bool announce)
{
    Record* r = Find(h);
    if (!r || r->Populated())
        return;
    Snapshot snapshot;
    std::vector<uint32_t> children;
    std::vector<HTREEITEM> handles;
    {
        const auto lock = m_store.Lock();
        TreeStore::Item* item = h.slot == TreeStore::kRootSlot ? &m_store.ItemAt(0) : m_store.GetLive(h);
        if (item) {   // an item being deleted has no rows; the next sync drops it
            item->viewChildren = true;
            children = StoreChildren(h.slot);
            handles.reserve(children.size());
            for (uint32_t c : children) {
                handles.push_back(HTREEITEM{c, m_store.ItemAt(c).generation});
                CaptureSubtree(handles.back(), snapshot);
            }
        }
    }
    const bool signal = announce && !handles.empty();
    if (signal)
        beginInsertRows(IndexOfRecord(h, *r), 0, static_cast<int>(handles.size()) - 1);
    r->Set(Record::kStoreHasChildren, false);
    SetList(h.slot, *r, std::move(children));
    NoteOffers(h.slot, *r);
    std::vector<HTREEITEM> expanded;
    for (std::size_t i = 0; i < handles.size(); ++i)
        AddSubtree(handles[i], h.slot, static_cast<int>(i), snapshot, expanded);
    if (signal)
        endInsertRows();
    m_extentDirty = true;
    m_pendingExpansions.insert(m_pendingExpansions.end(), expanded.begin(), expanded.end());
    if (onRowsMade)
        onRowsMade();
}

TreeModel::Record* TreeModel::PopulatedRecord(HTREEITEM h) const
{
    auto* self = const_cast<TreeModel*>(this);
    Record* r = self->Find(h);
    if (r && !r->Populated())
        self->Populate(h, false);
    return r;
}

std::vector<HTREEITEM> TreeModel::TakePendingExpansions()
{
    std::vector<HTREEITEM> pending;
    // The swap hands each expansion out once. Opening these rows can make further ones, which then
    // collect in the emptied list.
    pending.swap(m_pendingExpansions);
    return pending;
}

void TreeModel::RemoveSubtree(HTREEITEM h)
{
    if (!Find(h))
        return;
    // Children before their parent, one frame a level: a deep chain of directories must not
    // exhaust the stack, and the rows of a wide one are not copied.
    struct Frame {
        uint32_t slot;
        std::size_t next;   // the next of its rows to go
    };
    std::vector<Frame> frames{{h.slot, 0}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        Record& r = *m_records.Find(frame.slot);
        if (frame.next < RowCount(frame.slot, r)) {
            const uint32_t c = ListOf(frame.slot)[frame.next++];
            if (const Record* child = m_records.Find(c); child && child->generation != 0 && child->parent == frame.slot)
                frames.push_back(Frame{c, 0});
            continue;
        }
        EraseRecord(HTREEITEM{frame.slot, r.generation}, r);
        frames.pop_back();
    }
}

void TreeModel::Reset()
{
    const auto lock = m_store.Lock();
    beginResetModel();
    m_records.Clear();
    m_lists.clear();
    m_listSlot = UINT32_MAX;
    m_recordCount = 0;
    m_pendingExpansions.clear();
    for (std::size_t slot = 0; slot < m_store.SlotCount(); ++slot)
        m_store.ItemAt(slot).viewChildren = false;
    m_store.ItemAt(TreeStore::kRootSlot).viewChildren = true;
    std::vector<HTREEITEM> expanded;
    Snapshot snapshot;
    std::vector<uint32_t> children = StoreChildren(TreeStore::kRootSlot);
    std::vector<HTREEITEM> handles;
    handles.reserve(children.size());
    for (uint32_t c : children) {
        handles.push_back(HTREEITEM{c, m_store.ItemAt(c).generation});
        CaptureSubtree(handles.back(), snapshot);
    }
    SetList(TreeStore::kRootSlot, AddRecord(RootHandle(), TreeStore::kRootSlot, 0), std::move(children));
    for (std::size_t i = 0; i < handles.size(); ++i)
        AddSubtree(handles[i], TreeStore::kRootSlot, static_cast<int>(i), snapshot, expanded);
    m_store.ClearJournal();
    m_extentDirty = true;
    endResetModel();
    // A reset after a journal that did not fit: the view takes the expanded states anew.
    m_pendingExpansions.insert(m_pendingExpansions.end(), expanded.begin(), expanded.end());
}

// The rows of one parent while its part of the journal is replayed on them, in blocks that
// stay views of the rows they started as until a change lands in them: a change anywhere
// among 100,000 rows copies a few hundred entries, not all of them, and a reorder takes its
// order as it is.
class TreeModel::RowSequence {
public:
    // An entry with kInserted names the journal's change that inserted its item; otherwise,
    // after a reorder, a position in its order, and before one, the slot of one of the rows.
    static constexpr uint32_t kInserted = 0x80000000u;

    RowSequence(const TreeModel& model, const std::vector<uint32_t>& rows, const TreeStore::RowChange* journal)
        : m_model(model), m_rows(&rows), m_journal(journal)
    {
        Views(rows.size());
    }
    std::size_t Size() const { return m_size; }
    // From now on the rows are the order's (each of its entries replayed).
    void Reorder(const std::vector<HTREEITEM>& order)
    {
        m_order = &order;
        Views(order.size());
    }
    // The replay is over: the parent's rows may change (a view keeps only its positions).
    void EndReplay() { m_rows = nullptr; }
    HTREEITEM ItemOf(uint32_t entry) const
    {
        if (entry & kInserted)
            return m_journal[entry & ~kInserted].item;
        return m_order ? (*m_order)[entry] : m_model.HandleAt(entry);
    }
    // Put here by a replayed change.
    bool Replayed(uint32_t entry) const { return (entry & kInserted) != 0 || m_order; }

    bool Insert(std::size_t row, uint32_t entry)
    {
        if (row > m_size)
            return false;
        if (m_blocks.empty()) {
            m_blocks.push_back(Block{0, false, {}});
            m_sizes.push_back(0);
        }
        std::size_t b = 0;
        while (row > m_sizes[b] && b + 1 < m_sizes.size())
            row -= m_sizes[b++];
        Own(b);
        std::vector<uint32_t>& block = m_blocks[b].own;
        if (block.size() == block.capacity())
            block.reserve(block.size() + kGrowth);   // not doubled: a few hundred blocks may grow
        block.insert(block.begin() + static_cast<std::ptrdiff_t>(row), entry);
        ++m_sizes[b];
        ++m_size;
        if (block.size() >= 2 * kBlock) {
            std::vector<uint32_t> second(block.begin() + kBlock, block.end());
            block.resize(kBlock);
            block.shrink_to_fit();
            m_sizes[b] = kBlock;
            m_sizes.insert(m_sizes.begin() + static_cast<std::ptrdiff_t>(b) + 1, static_cast<uint32_t>(second.size()));
            m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(b) + 1, Block{0, false, std::move(second)});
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
        Block& block = m_blocks[b];
        if (!(ItemOf(EntryAt(b, row)) == item))
            return false;
        if (block.view && row == 0)
            ++block.from;   // a view's ends shrink without a copy
        else if (!block.view || row + 1 != m_sizes[b]) {
            Own(b);
            block.own.erase(block.own.begin() + static_cast<std::ptrdiff_t>(row));
        }
        --m_sizes[b];
        --m_size;
        if (m_sizes[b] == 0) {
            m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(b));
            m_sizes.erase(m_sizes.begin() + static_cast<std::ptrdiff_t>(b));
        }
        return true;
    }
    // Every entry in order: an unchanged run of the rows as they were before the replay as
    // range(first position, count), each other entry as one(entry).
    template <class Range, class One> void ForEach(Range range, One one) const
    {
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            const Block& block = m_blocks[b];
            if (!block.view)
                for (uint32_t e : block.own)
                    one(e);
            else if (m_order)
                for (uint32_t i = 0; i < m_sizes[b]; ++i)
                    one(block.from + i);
            else
                range(block.from, m_sizes[b]);
        }
    }

private:
    static constexpr std::size_t kBlock = 256, kGrowth = 32;
    struct Block {
        uint32_t from = 0;   // a view: the position of its first entry
        bool view = true;
        std::vector<uint32_t> own;   // not a view: its entries
    };
    void Views(std::size_t n)
    {
        m_blocks.clear();
        m_sizes.clear();
        m_size = n;
        for (std::size_t i = 0; i < n; i += kBlock) {
            m_blocks.push_back(Block{static_cast<uint32_t>(i), true, {}});
            m_sizes.push_back(static_cast<uint32_t>(std::min(kBlock, n - i)));
        }
    }
    uint32_t EntryAt(std::size_t b, std::size_t row) const
    {
        const Block& block = m_blocks[b];
        if (!block.view)
            return block.own[row];
        return m_order ? block.from + static_cast<uint32_t>(row) : (*m_rows)[block.from + row];
    }
    void Own(std::size_t b)
    {
        Block& block = m_blocks[b];
        if (!block.view)
            return;
        block.own.reserve(m_sizes[b] + kGrowth);
        for (std::size_t i = 0; i < m_sizes[b]; ++i)
            block.own.push_back(EntryAt(b, i));
        block.view = false;
    }

    const TreeModel& m_model;
    const std::vector<uint32_t>* m_rows;   // while the replay lasts
    const TreeStore::RowChange* m_journal;
    const std::vector<HTREEITEM>* m_order = nullptr;   // the last reorder's
    std::vector<Block> m_blocks;
    std::vector<uint32_t> m_sizes;   // per block, scanned to find a row
    std::size_t m_size = 0;
};

struct TreeModel::ChildrenChange {
    HTREEITEM parent;
    std::optional<RowSequence> rows;   // the children after the changes
    std::vector<int> goneRows;         // current rows whose items are gone, ascending
};

TreeModel::Seen& TreeModel::SeenOf(HTREEITEM h, bool firstInserted) const
{
    Seen& s = m_seen.At(h.slot);
    if (s.generation == 0) {
        s = Seen{h.generation, 0, firstInserted};
        return s;
    }
    if (s.generation == h.generation)
        return s;
    // Two items of one slot in one sync (one gone, its slot reused).
    auto [it, fresh] = m_seenOther.try_emplace(Key(h), Seen{h.generation, 0, firstInserted});
    return it->second;
}

const TreeModel::Seen* TreeModel::FindSeen(HTREEITEM h) const
{
    const Seen* seen = m_seen.Find(h.slot);
    if (!seen || seen->generation == 0)
        return nullptr;
    if (seen->generation == h.generation)
        return seen;
    auto it = m_seenOther.find(Key(h));
    return it == m_seenOther.end() ? nullptr : &it->second;
}

bool TreeModel::Replay(HTREEITEM parent, const std::vector<const TreeStore::RowChange*>& changes,
                       const TreeStore::RowChange* journal, ChildrenChange& change) const
{
    const Record* node = Find(parent);
    if (!node || !node->Populated())
        return true;   // not mirrored any more (removed by an earlier change)
    RowSequence& rows = change.rows.emplace(*this, ListOf(parent.slot), journal);
    // Per item the changes name: whether its first one inserted it (it is new to the mirror),
    // and how often it was inserted less removed (an item removed more often than inserted has gone). Items belong to one
    // parent, so the records of one sync serve every parent's replay.
    std::vector<HTREEITEM> removed;   // those whose count fell below zero
    for (const TreeStore::RowChange* c : changes) {
        switch (c->kind) {
        case TreeStore::RowChange::kInserted:
            if (!rows.Insert(c->row, RowSequence::kInserted | static_cast<uint32_t>(c - journal)))
                return false;
            ++SeenOf(c->item, true).net;
            break;
        case TreeStore::RowChange::kRemoved:
            if (!rows.Erase(c->row, c->item))
                return false;
            if (--SeenOf(c->item, false).net == -1)
                removed.push_back(c->item);
            break;
        case TreeStore::RowChange::kReordered:
            if (c->order.size() != rows.Size())
                return false;
            rows.Reorder(c->order);
            break;
        }
    }
    rows.EndReplay();
    change.parent = parent;
    // An item gone from the rows was among them before: its row is the mirror's.
    for (HTREEITEM h : removed)
        if (const Seen* seen = FindSeen(h); seen && seen->net < 0)
            if (const Record* r = Find(h))
                change.goneRows.push_back(r->row);
    std::sort(change.goneRows.begin(), change.goneRows.end());
    change.goneRows.erase(std::unique(change.goneRows.begin(), change.goneRows.end()), change.goneRows.end());
    return true;
}

void TreeModel::RemoveGoneRows(const ChildrenChange& change)
{
    const HTREEITEM parent = change.parent;
    Record* node = Find(parent);
    const std::vector<int>& gone = change.goneRows;
    if (!node || !node->Populated() || gone.empty())
        return;
    const QModelIndex parentIndex = IndexOfRecord(parent, *node);
    std::vector<uint32_t>& list = ListOf(parent.slot);
    std::size_t runs = 0;
    for (std::size_t k = 0; k < gone.size(); ++k)
        if (k == 0 || gone[k - 1] + 1 != gone[k])
            ++runs;
    if (runs > kFewRuns) {
        // Many scattered rows: moved to the end by one layout change and removed as one run,
        // since each run renumbers the rows after it.
        Reorder(parent, parentIndex, [&gone](std::vector<uint32_t>& rows) {
            std::vector<uint32_t> goneItems;
            goneItems.reserve(gone.size());
            std::size_t k = 0, stay = 0;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (k < gone.size() && static_cast<std::size_t>(gone[k]) == r) {
                    goneItems.push_back(rows[r]);
                    ++k;
                } else {
                    rows[stay++] = rows[r];
                }
            }
            std::copy(goneItems.begin(), goneItems.end(), rows.begin() + static_cast<std::ptrdiff_t>(stay));
        });
        const std::size_t first = list.size() - gone.size();
        beginRemoveRows(parentIndex, static_cast<int>(first), static_cast<int>(list.size()) - 1);
        for (std::size_t r = first; r < list.size(); ++r)
            RemoveSubtree(HandleAt(list[r]));
        list.resize(first);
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
            RemoveSubtree(HandleAt(list[static_cast<std::size_t>(r)]));
        list.erase(list.begin() + first, list.begin() + last + 1);
        RenumberRows(parent.slot, static_cast<std::size_t>(first));
        endRemoveRows();
    }
}

void TreeModel::SyncChildren(ChildrenChange& change, const Snapshot& snapshot, std::vector<HTREEITEM>& expanded)
{
    const HTREEITEM parent = change.parent;
    Record* node = Find(parent);
    if (!node || !node->Populated() || !change.rows)
        return;
    const RowSequence& rows = *change.rows;
    std::vector<uint32_t>& list = ListOf(parent.slot);   // the gone rows removed
    const std::vector<int>& gone = change.goneRows;
    // Where a row the replay left alone is now that the gone ones are out.
    auto nowAt = [&gone](uint32_t before) {
        return before - static_cast<std::size_t>(std::lower_bound(gone.begin(), gone.end(), static_cast<int>(before)) -
                                                  gone.begin());
    };
    auto isFresh = [&](uint32_t entry, HTREEITEM h) {
        const Seen* seen = rows.Replayed(entry) ? FindSeen(h) : nullptr;
        return seen && seen->firstInserted;
    };

    // The rows that stay, in their new order, against the current ones; the new rows, by
    // where they go.
    bool sameOrder = true;
    std::size_t next = 0;   // the current row the next one that stays should be
    uint32_t at = 0;        // the position among the rows after the changes
    struct Fresh {
        uint32_t position;
        HTREEITEM item;
    };
    std::vector<Fresh> fresh;
    std::size_t runs = 0;
    rows.ForEach(
        [&](uint32_t first, uint32_t count) {
            sameOrder = sameOrder && nowAt(first) == next;
            next += count;
            at += count;
        },
        [&](uint32_t entry) {
            const HTREEITEM h = rows.ItemOf(entry);
            if (isFresh(entry, h)) {
                if (fresh.empty() || fresh.back().position + 1 != at)
                    ++runs;
                fresh.push_back(Fresh{at, h});
            } else {
                sameOrder = sameOrder && next < list.size() && list[next] == h.slot && Find(h);
                ++next;
            }
            ++at;
        });
    sameOrder = sameOrder && next == list.size();

    // Persistent indexes (expanded and selected rows) move with the rows that stay.
    if (!sameOrder) {
        std::vector<uint32_t> target;
        target.reserve(list.size());
        rows.ForEach(
            [&](uint32_t first, uint32_t count) {
                const auto from = list.begin() + static_cast<std::ptrdiff_t>(nowAt(first));
                target.insert(target.end(), from, from + count);
            },
            [&](uint32_t entry) {
                const HTREEITEM h = rows.ItemOf(entry);
                if (!isFresh(entry, h))
                    target.push_back(h.slot);
            });
        Reorder(parent, IndexOfRecord(parent, *node), [&target](std::vector<uint32_t>& rows) { rows.swap(target); });
    }
    change.rows.reset();   // spent: what follows needs only the new rows
    if (runs == 0)
        return;

    // New rows. A few runs are inserted where they belong; many scattered ones (a big
    // directory filling up between two syncs) are appended as one run and then moved into
    // place by one layout change, since each run renumbers the rows after it.
    const QModelIndex parentIndex = IndexOfRecord(parent, *node);
    const std::size_t total = list.size() + fresh.size();
    list.reserve(total);
    if (runs > kFewRuns) {
        const std::size_t first = list.size();
        beginInsertRows(parentIndex, static_cast<int>(first), static_cast<int>(total) - 1);
        for (const Fresh& f : fresh)
            list.push_back(f.item.slot);
        for (std::size_t j = first; j < total; ++j)
            AddSubtree(fresh[j - first].item, parent.slot, static_cast<int>(j), snapshot, expanded);
        endInsertRows();
        // Merged in place from the back: a row that stays only moves up.
        Reorder(parent, parentIndex, [&fresh, first](std::vector<uint32_t>& rows) {
            std::size_t stays = first, f = fresh.size();
            for (std::size_t p = rows.size(); p-- > 0;)
                rows[p] = f > 0 && fresh[f - 1].position == p ? fresh[--f].item.slot : rows[--stays];
        });
        return;
    }
    for (std::size_t f = 0; f < fresh.size();) {
        const std::size_t position = fresh[f].position;
        std::size_t count = 1;
        while (f + count < fresh.size() && fresh[f + count].position == position + count)
            ++count;
        beginInsertRows(parentIndex, static_cast<int>(position), static_cast<int>(position + count) - 1);
        const auto where = list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), count, 0);
        for (std::size_t i = 0; i < count; ++i)
            where[static_cast<std::ptrdiff_t>(i)] = fresh[f + i].item.slot;
        for (std::size_t i = 0; i < count; ++i)
            AddSubtree(fresh[f + i].item, parent.slot, static_cast<int>(position + i), snapshot, expanded);
        RenumberRows(parent.slot, position + count);
        endInsertRows();
        f += count;
    }
}

void TreeModel::Reorder(HTREEITEM parent, const QModelIndex& parentIndex,
                        const std::function<void(std::vector<uint32_t>&)>& rearrange)
{
    QList<QPersistentModelIndex> parents{QPersistentModelIndex(parentIndex)};
    emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    rearrange(ListOf(parent.slot));
    RenumberRows(parent.slot);
    // Persistent indexes are few (expanded and selected rows): each takes its row's new number.
    QModelIndexList from, to;
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex& idx : persistent) {
        quint64 key = idx.internalId();
        const Record* child = Find(FromKey(key));
        if (!child || child->parent != parent.slot)
            continue;
        from.append(idx);
        to.append(createIndex(child->row, idx.column(), key));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

bool TreeModel::CaptureInserted(HTREEITEM h, Snapshot& snapshot) const
{
    if (!m_store.GetLive(h)) {
        snapshot.Add(h);   // gone since: a bare row, until its removal comes
        return !HeldByOther(h);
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
    // The row changes per parent, in the order made. Each parent's are replayed on a view of
    // its rows; then the gone rows go everywhere before any new row comes, since a new item
    // may reuse the slot of a gone one.
    std::vector<ChildrenChange> parents;
    bool fits = true;
    {
        std::vector<std::pair<HTREEITEM, std::vector<const TreeStore::RowChange*>>> groups;
        std::unordered_map<quint64, std::size_t> groupOf;
        for (const TreeStore::RowChange& c : taken.rowChanges) {
            const HTREEITEM parent = c.parent.slot == TreeStore::kRootSlot ? RootHandle() : c.parent;
            auto [it, fresh] = groupOf.try_emplace(Key(parent), groups.size());
            if (fresh)
                groups.emplace_back(parent, std::vector<const TreeStore::RowChange*>{});
            groups[it->second].second.push_back(&c);
        }
        parents.resize(groups.size());
        for (std::size_t g = 0; g < groups.size() && fits; ++g)
            fits = Replay(groups[g].first, groups[g].second, taken.rowChanges.data(), parents[g]);
    }
    if (fits) {
        for (const ChildrenChange& change : parents)
            if (!change.goneRows.empty()) {
                m_extentDirty = true;   // the widest row may be gone
                RemoveGoneRows(change);
            }
        for (ChildrenChange& change : parents)
            if (change.parent)
                SyncChildren(change, taken.snapshot, expandedChanges);
        for (const ChildrenChange& change : parents)
            if (Record* node = change.parent ? Find(change.parent) : nullptr) {
                NoteOffers(change.parent.slot, *node);
                if (node->Populated())
                    ListOf(change.parent.slot).shrink_to_fit();   // no slack left behind
            }
    }
    // What the replays saw is of this sync only.
    parents.clear();
    m_seen.Clear();
    std::unordered_map<quint64, Seen>().swap(m_seenOther);
    return fits;
}

void TreeModel::ApplyDataChanges(const std::vector<DataChange>& changed, std::vector<HTREEITEM>& expandedChanges)
{
    // One repaint request per parent for the span of its changed rows: a view looks each
    // signalled index up among its shown rows, which would make a big directory quadratic.
    std::unordered_map<uint32_t, std::pair<int, int>> spans;   // parent's slot, first and last row
    std::vector<HTREEITEM> announce;
    for (const DataChange& c : changed) {
        Record* r = Find(c.item);
        if (!r)
            continue;
        const bool offered = r->cChildren != 0 || r->Has(Record::kStoreHasChildren);
        r->cChildren = static_cast<int8_t>(c.cChildren);
        if (r->TextWidth() >= 0 && DepthOf(*r) * m_indent + r->TextWidth() >= m_widest)
            m_extentDirty = true;   // the widest row is relabelled: it may be narrower now
        r->textWidth = Record::kUnmeasured;
        r->Set(Record::kTextExact, false);
        NoteExtentGrown(c.item);
        if (!r->Populated())
            r->Set(Record::kStoreHasChildren, c.storeHasChildren);
        NoteOffers(c.item.slot, *r);
        if (!r->Populated()) {
            // A first child of an item without the flag: its rows come announced, so the
            // view puts up the expand button.
            if (!offered && c.storeHasChildren && c.cChildren == 0)
                announce.push_back(c.item);
        }
        if (c.item.slot != TreeStore::kRootSlot) {
            const int row = r->row;
            auto [span, fresh] = spans.try_emplace(r->parent, row, row);
            if (!fresh) {
                span->second.first = std::min(span->second.first, row);
                span->second.second = std::max(span->second.second, row);
            }
        }
        expandedChanges.push_back(c.item);
    }
    for (const auto& [slot, span] : spans) {
        const Record* parent = m_records.Find(slot);
        if (!parent || parent->generation == 0 || span.second >= static_cast<int>(RowCount(slot, *parent)))
            continue;
        const std::vector<uint32_t>& list = ListOf(slot);
        emit dataChanged(createIndex(span.first, 0, Key(HandleAt(list[static_cast<std::size_t>(span.first)]))),
                         createIndex(span.second, 0, Key(HandleAt(list[static_cast<std::size_t>(span.second)]))));
    }
    for (HTREEITEM h : announce)
        Populate(h, true);
}

void TreeModel::RefreshItem(HTREEITEM h)
{
    if (const Record* r = Find(h)) {
        QModelIndex idx = IndexOfRecord(h, *r);
        emit dataChanged(idx, idx);
    }
}

QModelIndex TreeModel::IndexOf(HTREEITEM h) const
{
    if (!h || h.slot == TreeStore::kRootSlot)
        return QModelIndex();
    if (const Record* r = Find(h))
        return IndexOfRecord(h, *r);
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
        if (!PopulatedRecord(*it))
            return QModelIndex();
    const Record* r = Find(h);
    return r ? IndexOfRecord(h, *r) : QModelIndex();
}

HTREEITEM TreeModel::HandleOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return HTREEITEM{};
    // Unpacks the handle without looking for a node, so a stale index can give the handle of an
    // item that is gone.
    return FromKey(index.internalId());
}

bool TreeModel::Mirrors(HTREEITEM h) const
{
    return Find(h) != nullptr;
}

bool TreeModel::SetShownExpanded(HTREEITEM h, bool expanded)
{
    Record* r = Find(h);
    if (!r || r->Has(Record::kShownExpanded) == expanded)
        return false;
    r->Set(Record::kShownExpanded, expanded);
    return true;
}

TreeModel::RowFacts TreeModel::FactsOf(uint32_t slot) const
{
    const Record& r = *m_records.Find(slot);
    RowFacts facts;
    facts.depth = DepthOf(r);
    facts.offers = r.Has(Record::kOffers);
    facts.expanded = r.Has(Record::kShownExpanded);
    facts.topFirst = r.parent == TreeStore::kRootSlot && r.row == 0;
    facts.hasNextSibling = HasNextSibling(slot);
    return facts;
}

bool TreeModel::HasNextSibling(uint32_t slot) const
{
    const Record* r = m_records.Find(slot);
    if (!r || r->generation == 0)
        return false;
    const Record* parent = m_records.Find(r->parent);
    return parent && static_cast<std::size_t>(r->row) + 1 < RowCount(r->parent, *parent);
}

HTREEITEM TreeModel::FirstChildRow(HTREEITEM h) const
{
    const Record* r = PopulatedRecord(h);
    if (!r || RowCount(h.slot, *r) == 0)
        return HTREEITEM{};
    return HandleAt(ListOf(h.slot).front());
}

HTREEITEM TreeModel::ParentRow(HTREEITEM h) const
{
    const Record* r = Find(h);
    if (!r || r->parent == TreeStore::kRootSlot || h.slot == TreeStore::kRootSlot)
        return HTREEITEM{};
    return HandleAt(r->parent);
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    const HTREEITEM p = parent.isValid() ? FromKey(parent.internalId()) : RootHandle();
    const Record* r = PopulatedRecord(p);
    if (!r || row >= static_cast<int>(RowCount(p.slot, *r)))
        return QModelIndex();
    return createIndex(row, 0, Key(HandleAt(ListOf(p.slot)[static_cast<std::size_t>(row)])));
}

QModelIndex TreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    const Record* r = Find(FromKey(child.internalId()));
    if (!r || r->parent == TreeStore::kRootSlot)
        return QModelIndex();
    const Record* parentRecord = m_records.Find(r->parent);
    return parentRecord && parentRecord->generation != 0
               ? IndexOfRecord(HTREEITEM{r->parent, parentRecord->generation}, *parentRecord)
               : QModelIndex();
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const HTREEITEM p = parent.isValid() ? FromKey(parent.internalId()) : RootHandle();
    const Record* r = PopulatedRecord(p);
    return r ? static_cast<int>(RowCount(p.slot, *r)) : 0;
}

int TreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool TreeModel::hasChildren(const QModelIndex& parent) const
{
    // The children flag is what the view offers: an expand button before any child exists.
    if (parent.isValid()) {
        const Record* r = Find(FromKey(parent.internalId()));
        return r && r->Has(Record::kOffers);
    }
    const Record* root = Find(RootHandle());
    return root && RowCount(TreeStore::kRootSlot, *root) != 0;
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
    // Items can be selected but not edited or dragged.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
