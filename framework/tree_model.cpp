#include "framework/tree_model.h"

#include <QIcon>

#include <algorithm>
#include <unordered_set>

#include "framework/image_list.h"
#include "framework/text_qt.h"

TreeModel::TreeModel(TreeStore& store, QObject* parent) : QAbstractItemModel(parent), m_store(store) {}

HTREEITEM TreeModel::RootHandle() const
{
    // The root's slot never changes; reading the store here would race with workers.
    return HTREEITEM{TreeStore::kRootSlot, TreeStore::kRootGeneration};
}

const TreeModel::Node* TreeModel::Find(HTREEITEM h) const
{
    auto found = m_nodes.find(Key(h));
    return found == m_nodes.end() ? nullptr : &found->second;
}

TreeModel::Node* TreeModel::Find(HTREEITEM h)
{
    auto found = m_nodes.find(Key(h));
    return found == m_nodes.end() ? nullptr : &found->second;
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

void TreeModel::RenumberRows(Node& node)
{
    for (std::size_t i = 0; i < node.children.size(); ++i)
        if (Node* child = Find(node.children[i]))
            child->row = static_cast<int>(i);
}

void TreeModel::AddSubtree(HTREEITEM h, HTREEITEM parent, int row, std::vector<HTREEITEM>& expanded)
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
        const TreeStore::Item& item = m_store.items[p.item.slot];
        node.cChildren = item.cChildren;
        node.children = StoreChildren(p.item.slot);
        if (item.state & TVIS_EXPANDED)
            expanded.push_back(p.item);
        for (std::size_t i = 0; i < node.children.size(); ++i)
            pending.push_back(Pending{node.children[i], p.item, static_cast<int>(i)});
        m_nodes[Key(p.item)] = std::move(node);
    }
}

void TreeModel::RemoveSubtree(HTREEITEM h)
{
    // Without recursion: a deep chain of directories must not exhaust the stack.
    std::vector<HTREEITEM> pending{h};
    while (!pending.empty()) {
        HTREEITEM next = pending.back();
        pending.pop_back();
        auto found = m_nodes.find(Key(next));
        if (found == m_nodes.end())
            continue;
        pending.insert(pending.end(), found->second.children.begin(), found->second.children.end());
        m_nodes.erase(found);
    }
}

void TreeModel::Reset()
{
    std::lock_guard lock(m_store.mutex);
    beginResetModel();
    m_nodes.clear();
    std::vector<HTREEITEM> expanded;
    Node root;
    root.children = StoreChildren(TreeStore::kRootSlot);
    std::vector<HTREEITEM> children = root.children;
    m_nodes[Key(RootHandle())] = std::move(root);
    for (std::size_t i = 0; i < children.size(); ++i)
        AddSubtree(children[i], RootHandle(), static_cast<int>(i), expanded);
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

void TreeModel::SyncChildren(HTREEITEM parent, std::vector<HTREEITEM>& expanded)
{
    Node* node = Find(parent);
    if (!node)
        return;
    std::vector<HTREEITEM> now = StoreChildren(parent.slot);
    if (now == node->children)
        return;
    QModelIndex parentIndex = parent == RootHandle() ? QModelIndex() : createIndex(node->row, 0, Key(parent));

    // 1. Rows that are gone, from the bottom up, one contiguous run at a time.
    std::unordered_set<quint64> nowSet;
    for (HTREEITEM h : now)
        nowSet.insert(Key(h));
    for (int r = static_cast<int>(node->children.size()) - 1; r >= 0; --r) {
        if (nowSet.count(Key(node->children[static_cast<std::size_t>(r)])))
            continue;
        int last = r;
        while (r > 0 && !nowSet.count(Key(node->children[static_cast<std::size_t>(r - 1)])))
            --r;
        beginRemoveRows(parentIndex, r, last);
        for (int k = r; k <= last; ++k)
            RemoveSubtree(node->children[static_cast<std::size_t>(k)]);
        node->children.erase(node->children.begin() + r, node->children.begin() + last + 1);
        RenumberRows(*node);
        endRemoveRows();
    }

    // 2. The rows that stay, in their new order; persistent indexes (expanded and selected
    //    rows) move with them.
    std::unordered_set<quint64> oldSet;
    for (HTREEITEM h : node->children)
        oldSet.insert(Key(h));
    std::vector<HTREEITEM> target;
    target.reserve(node->children.size());
    for (HTREEITEM h : now)
        if (oldSet.count(Key(h)))
            target.push_back(h);
    if (target != node->children) {
        QList<QPersistentModelIndex> parents{QPersistentModelIndex(parentIndex)};
        emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
        std::unordered_map<quint64, int> newRow;
        for (std::size_t i = 0; i < target.size(); ++i)
            newRow[Key(target[i])] = static_cast<int>(i);
        QModelIndexList from, to;
        const QModelIndexList persistent = persistentIndexList();
        for (const QModelIndex& idx : persistent) {
            quint64 key = idx.internalId();
            auto row = newRow.find(key);
            if (row == newRow.end())
                continue;
            const Node* child = Find(FromKey(key));
            if (!child || !(child->parent == parent))
                continue;
            from.append(idx);
            to.append(createIndex(row->second, idx.column(), key));
        }
        node->children = target;
        RenumberRows(*node);
        changePersistentIndexList(from, to);
        emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
    }

    // 3. New rows, one contiguous run at a time.
    std::size_t k = 0;
    while (k < now.size()) {
        if (k < node->children.size() && node->children[k] == now[k]) {
            ++k;
            continue;
        }
        std::size_t m = k;
        while (m < now.size() && !oldSet.count(Key(now[m])))
            ++m;
        if (m == k) {   // cannot happen while the steps above hold; never loop on it
            ++k;
            continue;
        }
        beginInsertRows(parentIndex, static_cast<int>(k), static_cast<int>(m - 1));
        node->children.insert(node->children.begin() + static_cast<std::ptrdiff_t>(k),
                              now.begin() + static_cast<std::ptrdiff_t>(k),
                              now.begin() + static_cast<std::ptrdiff_t>(m));
        for (std::size_t j = k; j < m; ++j)
            AddSubtree(now[j], parent, static_cast<int>(j), expanded);
        node = Find(parent);
        RenumberRows(*node);
        endInsertRows();
        k = m;
    }
}

void TreeModel::Sync(std::vector<HTREEITEM>& expandedChanges)
{
    std::lock_guard lock(m_store.mutex);
    std::vector<HTREEITEM> parents;
    std::vector<HTREEITEM> changed;
    parents.swap(m_store.journalChildren);
    changed.swap(m_store.journalData);
    if (!parents.empty() || !changed.empty())
        m_extentDirty = true;
    for (HTREEITEM h : parents)
        if (h.slot < m_store.items.size() && m_store.items[h.slot].generation == h.generation)
            m_store.items[h.slot].journalChildren = false;
    for (HTREEITEM h : changed)
        if (h.slot < m_store.items.size() && m_store.items[h.slot].generation == h.generation)
            m_store.items[h.slot].journalData = false;

    for (HTREEITEM h : parents) {
        bool isRoot = h.slot == TreeStore::kRootSlot;
        if (!isRoot && !m_store.GetLive(h))
            continue;   // gone: its parent's change removes it
        SyncChildren(isRoot ? RootHandle() : h, expandedChanges);
    }
    for (HTREEITEM h : changed) {
        const TreeStore::Item* item = m_store.GetLive(h);
        Node* node = Find(h);
        if (!item || !node)
            continue;
        node->cChildren = item->cChildren;
        node->textWidth = -1;
        QModelIndex idx = createIndex(node->row, 0, Key(h));
        emit dataChanged(idx, idx);
        expandedChanges.push_back(h);
    }
}

void TreeModel::ForgetTextWidths()
{
    for (auto& [key, node] : m_nodes)
        node.textWidth = -1;
    m_extentDirty = true;
}

int TreeModel::WidestShown(const std::function<bool(const QModelIndex&)>& isExpanded,
                           const std::function<int(const std::string&)>& measure, int indent)
{
    m_extentDirty = false;
    std::lock_guard lock(m_store.mutex);
    int widest = 0;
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
        if (node->textWidth < 0) {
            const TreeStore::Item* item = m_store.Get(h);
            node->textWidth = item ? measure(item->text) : 0;
        }
        widest = std::max(widest, depth * indent + node->textWidth);
        if (!node->children.empty() && isExpanded(createIndex(node->row, 0, Key(h))))
            for (HTREEITEM c : node->children)
                pending.emplace_back(c, depth + 1);
    }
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
    if (m_nodes.size() != static_cast<std::size_t>(m_store.count) + 1)
        return false;
    for (const auto& [key, node] : m_nodes) {
        HTREEITEM h = FromKey(key);
        bool isRoot = h.slot == TreeStore::kRootSlot;
        if (!isRoot && !m_store.GetLive(h))
            return false;
        if (StoreChildren(h.slot) != node.children)
            return false;
        if (!isRoot && node.cChildren != m_store.items[h.slot].cChildren)
            return false;
    }
    return true;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    const Node* node = Find(parent.isValid() ? FromKey(parent.internalId()) : RootHandle());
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
    const Node* node = Find(parent.isValid() ? FromKey(parent.internalId()) : RootHandle());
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
    return !node->children.empty() || (parent.isValid() && node->cChildren != 0);
}

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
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

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
