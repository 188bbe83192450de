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

TreeModel::Node* TreeModel::NodeTable::Find(HTREEITEM h)
{
    if (h.slot >= m_index.size() || m_index[h.slot] == 0)
        return nullptr;
    Node& node = m_pool[m_index[h.slot] - 1];
    return node.self == h ? &node : nullptr;
}

TreeModel::Node& TreeModel::NodeTable::Insert(Node&& node)
{
    const uint32_t slot = node.self.slot;
    if (slot >= m_index.size())
        m_index.resize(std::max<std::size_t>(slot + 1, m_index.size() * 3 / 2), 0);
    if (m_index[slot] != 0) {   // the slot's former item (gone from the mirror too)
        Node& old = m_pool[m_index[slot] - 1];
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
    m_index[slot] = position + 1;
    return m_pool[position];
}

void TreeModel::NodeTable::Erase(Node& node)
{
    const uint32_t position = m_index[node.self.slot] - 1;
    m_index[node.self.slot] = 0;
    node = Node{};
    m_free.push_back(position);
}

void TreeModel::NodeTable::Clear()
{
    m_index.clear();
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
        result.push_back(HTREEITEM{c, m_store.items[c].generation});
    return result;
}

void TreeModel::RenumberRows(Node& node, std::size_t from)
{
    for (std::size_t i = from; i < node.children.size(); ++i)
        if (Node* child = Find(node.children[i]))
            child->row = static_cast<int>(i);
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
        node.row = p.row;
        auto found = snapshot.added.find(Key(p.item));
        if (found != snapshot.added.end()) {
            const Snapshot::Added& item = found->second;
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
        m_nodes.Insert(std::move(node));
        NoteExtentGrown(p.item);
    }
}

void TreeModel::CaptureSubtree(HTREEITEM h, Snapshot& snapshot) const
{
    std::vector<HTREEITEM> pending{h};
    while (!pending.empty()) {
        HTREEITEM next = pending.back();
        pending.pop_back();
        auto [slot, fresh] = snapshot.added.try_emplace(Key(next));
        if (!fresh)
            continue;
        Snapshot::Added& added = slot->second;
        TreeStore::Item& item = m_store.items[next.slot];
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
}

void TreeModel::Populate(HTREEITEM h, bool announce)
{
    Node* node = Find(h);
    if (!node || node->populated)
        return;
    Snapshot snapshot;
    std::vector<HTREEITEM> children;
    {
        std::lock_guard lock(m_store.mutex);
        TreeStore::Item* item = h.slot == TreeStore::kRootSlot ? &m_store.items[0] : m_store.GetLive(h);
        if (item) {   // an item being deleted has no rows; the next sync drops it
            item->viewChildren = true;
            children = StoreChildren(h.slot);
            for (HTREEITEM c : children)
                CaptureSubtree(c, snapshot);
        }
    }
    const bool signal = announce && !children.empty();
    if (signal)
        beginInsertRows(createIndex(node->row, 0, Key(h)), 0, static_cast<int>(children.size()) - 1);
    node->populated = true;
    node->storeHasChildren = false;
    node->children = children;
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
    std::lock_guard lock(m_store.mutex);
    beginResetModel();
    m_nodes.Clear();
    m_pendingExpansions.clear();
    for (TreeStore::Item& item : m_store.items)
        item.viewChildren = false;
    m_store.items[TreeStore::kRootSlot].viewChildren = true;
    std::vector<HTREEITEM> expanded;
    Snapshot snapshot;
    Node root;
    root.populated = true;
    root.children = StoreChildren(TreeStore::kRootSlot);
    for (HTREEITEM h : root.children)
        CaptureSubtree(h, snapshot);
    std::vector<HTREEITEM> children = root.children;
    root.self = RootHandle();
    m_nodes.Insert(std::move(root));
    for (std::size_t i = 0; i < children.size(); ++i)
        AddSubtree(children[i], RootHandle(), static_cast<int>(i), snapshot, expanded);
    for (HTREEITEM h : m_store.journalChildren)
        if (h.slot < m_store.items.size())
            m_store.items[h.slot].journalChildren = false;
    for (HTREEITEM h : m_store.journalData)
        if (h.slot < m_store.items.size())
            m_store.items[h.slot].journalData = false;
    m_store.journalChildren.clear();
    m_store.journalData.clear();
    m_extentDirty = true;
    endResetModel();
}

void TreeModel::SyncChildren(const ChildrenChange& change, const Snapshot& snapshot,
                             std::vector<HTREEITEM>& expanded)
{
    const HTREEITEM parent = change.parent;
    const std::vector<HTREEITEM>& now = change.now;
    Node* node = Find(parent);
    if (!node || now == node->children)
        return;
    QModelIndex parentIndex = parent == RootHandle() ? QModelIndex() : createIndex(node->row, 0, Key(parent));

    // Rows that are gone, from the bottom up, one contiguous run at a time.
    for (int r = static_cast<int>(node->children.size()) - 1; r >= 0; --r) {
        if (!change.gone[static_cast<std::size_t>(r)])
            continue;
        int last = r;
        while (r > 0 && change.gone[static_cast<std::size_t>(r - 1)])
            --r;
        beginRemoveRows(parentIndex, r, last);
        for (int k = r; k <= last; ++k)
            RemoveSubtree(node->children[static_cast<std::size_t>(k)]);
        node->children.erase(node->children.begin() + r, node->children.begin() + last + 1);
        RenumberRows(*node, static_cast<std::size_t>(r));
        endRemoveRows();
    }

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
        to.append(createIndex(child->row, idx.column(), key));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

void TreeModel::Sync(std::vector<HTREEITEM>& expandedChanges)
{
    // Under the store's lock only the journal and what it names are copied out: the mirror
    // and the view's signals then run without holding up the threads that fill the store.
    std::vector<ChildrenChange> parents;
    struct Changed {
        HTREEITEM item;
        int cChildren;
        bool storeHasChildren;
    };
    std::vector<Changed> changed;
    Snapshot snapshot;
    {
        std::lock_guard lock(m_store.mutex);
        std::vector<HTREEITEM> journalChildren, journalData;
        journalChildren.swap(m_store.journalChildren);
        journalData.swap(m_store.journalData);
        for (HTREEITEM h : journalChildren)
            if (h.slot < m_store.items.size() && m_store.items[h.slot].generation == h.generation)
                m_store.items[h.slot].journalChildren = false;
        for (HTREEITEM h : journalData)
            if (h.slot < m_store.items.size() && m_store.items[h.slot].generation == h.generation)
                m_store.items[h.slot].journalData = false;
        parents.reserve(journalChildren.size());
        for (HTREEITEM h : journalChildren) {
            bool isRoot = h.slot == TreeStore::kRootSlot;
            if (!isRoot && !m_store.GetLive(h))
                continue;   // gone: its parent's change removes it
            HTREEITEM handle = isRoot ? RootHandle() : h;
            const Node* node = Find(handle);
            if (!node || !node->populated)
                continue;   // new itself: comes whole with its parent's change
            ChildrenChange change;
            change.parent = handle;
            change.now = StoreChildren(h.slot);
            change.fresh.resize(change.now.size());
            for (std::size_t k = 0; k < change.now.size(); ++k)
                if (!Find(change.now[k])) {
                    change.fresh[k] = 1;
                    CaptureSubtree(change.now[k], snapshot);
                }
            // Items never move to another parent: a row whose item is not alive is gone.
            change.gone.resize(node->children.size());
            for (std::size_t r = 0; r < node->children.size(); ++r)
                change.gone[r] = m_store.GetLive(node->children[r]) ? 0 : 1;
            parents.push_back(std::move(change));
        }
        changed.reserve(journalData.size());
        for (HTREEITEM h : journalData)
            if (const TreeStore::Item* item = m_store.GetLive(h))
                changed.push_back(Changed{h, item->cChildren, item->childRoot != 0});
    }
    for (const ChildrenChange& change : parents)
        if (std::find(change.gone.begin(), change.gone.end(), 1) != change.gone.end())
            m_extentDirty = true;   // the widest row may be gone

    for (const ChildrenChange& change : parents)
        SyncChildren(change, snapshot, expandedChanges);
    // One repaint request per parent for the span of its changed rows: a view looks each
    // signalled index up among its shown rows, which would make a big directory quadratic.
    std::unordered_map<quint64, std::pair<int, int>> spans;   // parent, first and last row
    std::vector<HTREEITEM> announce;
    for (const Changed& c : changed) {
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
        if (!node->populated) {
            node->storeHasChildren = c.storeHasChildren;
            // A first child of an item without the flag: its rows come announced, so the
            // view puts up the expand button.
            if (!offered && c.storeHasChildren && c.cChildren == 0)
                announce.push_back(c.item);
        }
        auto [span, fresh] = spans.try_emplace(Key(node->parent), node->row, node->row);
        if (!fresh) {
            span->second.first = std::min(span->second.first, node->row);
            span->second.second = std::max(span->second.second, node->row);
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

void TreeModel::ForgetTextWidths()
{
    m_nodes.ForEach([](Node& node) {
        node.textWidth = -1;
        node.textExact = false;
    });
    m_extentDirty = true;
}

int TreeModel::DepthOf(const Node& node) const
{
    int depth = 0;
    for (const Node* p = Find(node.parent); p && !(p->self == RootHandle()); p = Find(p->parent))
        ++depth;
    return depth;
}

void TreeModel::NoteExtentGrown(HTREEITEM h)
{
    if (m_extentDirty)
        return;
    // Past a few rows a whole pass costs the same.
    if (m_extentGrown.size() > 64 && m_extentGrown.size() * 4 > m_nodes.Size()) {
        m_extentDirty = true;
        m_extentGrown.clear();
        return;
    }
    m_extentGrown.push_back(h);
}

int TreeModel::WidestShown(const std::function<bool(const QModelIndex&)>& isExpanded,
                           const std::function<int(const std::string&)>& measure,
                           const std::function<int(const std::string&)>& estimate,
                           const std::vector<HTREEITEM>& onScreen, int indent)
{
    const bool whole = m_extentDirty;
    m_extentDirty = false;
    m_indent = indent;
    std::vector<HTREEITEM> grown;
    grown.swap(m_extentGrown);
    // Only the labels without a width of the kind they need are copied from the store,
    // under its lock, and measured or estimated after it.
    auto widthsOf = [this](const std::vector<std::pair<Node*, HTREEITEM>>& rows,
                           const std::function<int(const std::string&)>& width) {
        std::vector<std::string> texts(rows.size());
        {
            std::lock_guard lock(m_store.mutex);
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (const TreeStore::Item* item = m_store.Get(rows[i].second))
                    texts[i] = item->text;
        }
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].first->textWidth = texts[i].empty() ? 0 : width(texts[i]);
    };
    std::vector<std::pair<Node*, HTREEITEM>> exact;
    for (HTREEITEM h : onScreen)
        if (Node* node = Find(h); node && !node->textExact) {
            node->textExact = true;
            exact.emplace_back(node, h);
        }
    widthsOf(exact, measure);

    std::vector<std::pair<Node*, int>> shown;   // node, depth
    std::vector<std::pair<Node*, HTREEITEM>> estimated;
    if (!whole) {
        // The grown rows and those on screen, where their ancestors are all expanded.
        grown.insert(grown.end(), onScreen.begin(), onScreen.end());
        for (HTREEITEM h : grown) {
            Node* node = Find(h);
            if (!node)
                continue;
            int depth = 0;
            bool visible = true;
            for (HTREEITEM p = node->parent; visible && p && !(p == RootHandle()); ++depth) {
                const Node* ancestor = Find(p);
                visible = ancestor && isExpanded(createIndex(ancestor->row, 0, Key(p)));
                p = ancestor ? ancestor->parent : HTREEITEM{};
            }
            if (!visible)
                continue;
            shown.emplace_back(node, depth);
            if (node->textWidth < 0)
                estimated.emplace_back(node, h);
        }
        widthsOf(estimated, estimate);
        for (const auto& [node, depth] : shown)
            m_widest = std::max(m_widest, depth * indent + node->textWidth);
        return m_widest;
    }
    std::vector<std::pair<HTREEITEM, int>> pending;   // item, depth
    if (const Node* root = Find(RootHandle()))
        for (HTREEITEM c : root->children)
            pending.emplace_back(c, 0);
    while (!pending.empty()) {
        auto [h, depth] = pending.back();
        pending.pop_back();
        Node* node = Find(h);
        if (!node)
            continue;
        shown.emplace_back(node, depth);
        if (node->textWidth < 0)
            estimated.emplace_back(node, h);
        if (!node->children.empty() && isExpanded(createIndex(node->row, 0, Key(h))))
            for (HTREEITEM c : node->children)
                pending.emplace_back(c, depth + 1);
    }
    widthsOf(estimated, estimate);
    int widest = 0;
    for (const auto& [node, depth] : shown)
        widest = std::max(widest, depth * indent + node->textWidth);
    m_widest = widest;
    return widest;
}

void TreeModel::RefreshItem(HTREEITEM h)
{
    if (const Node* node = Find(h)) {
        QModelIndex idx = createIndex(node->row, 0, Key(h));
        emit dataChanged(idx, idx);
    }
}

QModelIndex TreeModel::IndexOf(HTREEITEM h) const
{
    if (!h || h.slot == TreeStore::kRootSlot)
        return QModelIndex();
    if (const Node* node = Find(h))
        return createIndex(node->row, 0, Key(h));
    // The ancestors up to the nearest one with a row, then their rows made top down.
    std::vector<HTREEITEM> chain;
    {
        std::lock_guard lock(m_store.mutex);
        const TreeStore::Item* item = m_store.GetLive(h);
        if (!item)
            return QModelIndex();
        for (uint32_t p = item->parent;; p = m_store.items[p].parent) {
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
    return node ? createIndex(node->row, 0, Key(h)) : QModelIndex();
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

bool TreeModel::MatchesStore() const
{
    std::lock_guard lock(m_store.mutex);
    std::size_t rows = 1;   // the root
    bool matches = true;
    m_nodes.ForEach([&](const Node& node) {
        const HTREEITEM h = node.self;
        const bool isRoot = h.slot == TreeStore::kRootSlot;
        const TreeStore::Item* item = isRoot ? &m_store.items[0] : m_store.GetLive(h);
        if (!item || node.populated != item->viewChildren || (!isRoot && node.cChildren != item->cChildren)) {
            matches = false;
            return;
        }
        if (!node.populated) {
            matches = matches && node.storeHasChildren == (item->childRoot != 0);
            return;
        }
        if (StoreChildren(h.slot) != node.children) {
            matches = false;
            return;
        }
        rows += node.children.size();
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            const Node* child = Find(node.children[i]);
            if (!child || !(child->parent == h) || child->row != static_cast<int>(i))
                matches = false;
        }
    });
    return matches && m_nodes.Size() == rows;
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
    return parentNode ? createIndex(parentNode->row, 0, Key(node->parent)) : QModelIndex();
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
    const Node* node = Find(parent.isValid() ? FromKey(parent.internalId()) : RootHandle());
    if (!node)
        return false;
    // The children flag is what the view offers: an expand button before any child exists.
    if (!node->populated)
        return node->storeHasChildren || node->cChildren != 0;
    return !node->children.empty() || (parent.isValid() && node->cChildren != 0);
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
    std::lock_guard lock(m_store.mutex);
    const TreeStore::Item* item = m_store.Get(h);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return framework::ToQString(item->text);
    case Qt::DecorationRole: {
        if (!m_images)
            return QVariant();
        int image = m_store.selected == h.slot ? item->selectedImage : item->image;
        QIcon icon = m_images->IconAt(image);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::ToolTipRole: {
        auto tip = m_store.toolTips.find(h.slot);
        return tip == m_store.toolTips.end() ? QVariant() : QVariant(framework::ToQString(tip->second));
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
