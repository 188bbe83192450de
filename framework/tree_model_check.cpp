// The tree model's check against its store, for the tests: the mirror holds exactly what the
// store has.
#include "framework/tree_model.h"

#include <mutex>

bool TreeModel::MatchesStore() const
{
    const auto lock = m_store.Lock();
    std::size_t rows = 1;   // the root
    bool matches = true;
    m_nodes.ForEach([&](const Node& node) {
        const HTREEITEM h = node.self;
        const bool isRoot = h.slot == TreeStore::kRootSlot;
        const TreeStore::Item* item = isRoot ? &m_store.ItemAt(0) : m_store.GetLive(h);
        if (!item || node.populated != item->viewChildren || (!isRoot && node.cChildren != item->cChildren) ||
            (!isRoot && m_nodes.Offers(h) != Offers(node))) {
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
            if (!child || !(child->parent == h) || RowOf(*child) != static_cast<int>(i))
                matches = false;
        }
    });
    return matches && m_nodes.Size() == rows;
}
