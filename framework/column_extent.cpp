// The tree model's column extent: the widest label among the rows the view shows, measured
// on screen and estimated elsewhere, each once, and only grown when rows were only added.
#include "framework/tree_model.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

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
    // Only the labels without a width of the kind they need are read from the store. The
    // few on screen are copied under its lock and measured after it (shaping is slow); the
    // others are estimated in place, which costs less than copying them.
    auto widthsOf = [this](const std::vector<std::pair<Node*, HTREEITEM>>& rows,
                           const std::function<int(const std::string&)>& width, bool inPlace) {
        if (inPlace) {
            const auto lock = m_store.Lock();
            for (const auto& [node, h] : rows) {
                const std::string text = m_store.Get(h) ? m_store.TextOf(h.slot) : std::string();
                node->textWidth = text.empty() ? 0 : width(text);
            }
            return;
        }
        std::vector<std::string> texts(rows.size());
        {
            const auto lock = m_store.Lock();
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (m_store.Get(rows[i].second))
                    texts[i] = m_store.TextOf(rows[i].second.slot);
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
    widthsOf(exact, measure, false);

    std::vector<std::pair<Node*, int>> shown;   // node, depth
    std::vector<std::pair<Node*, HTREEITEM>> estimated;
    if (!whole) {
        // The grown rows and those on screen, where their ancestors are all expanded.
        // Rows share parents: each parent's answer is looked up once.
        grown.insert(grown.end(), onScreen.begin(), onScreen.end());
        std::unordered_map<quint64, int> depthBelow;   // parent: depth of its rows, -1 hidden
        for (HTREEITEM h : grown) {
            Node* node = Find(h);
            if (!node)
                continue;
            auto [known, fresh] = depthBelow.try_emplace(Key(node->parent), 0);
            if (fresh) {
                int depth = 0;
                bool visible = true;
                for (HTREEITEM p = node->parent; visible && p && !(p == RootHandle()); ++depth) {
                    const Node* ancestor = Find(p);
                    visible = ancestor && isExpanded(IndexOfNode(*ancestor));
                    p = ancestor ? ancestor->parent : HTREEITEM{};
                }
                known->second = visible ? depth : -1;
            }
            const int depth = known->second;
            if (depth < 0)
                continue;
            shown.emplace_back(node, depth);
            if (node->textWidth < 0)
                estimated.emplace_back(node, h);
        }
        widthsOf(estimated, estimate, true);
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
        if (!node->children.empty() && isExpanded(IndexOfNode(*node)))
            for (HTREEITEM c : node->children)
                pending.emplace_back(c, depth + 1);
    }
    widthsOf(estimated, estimate, true);
    int widest = 0;
    for (const auto& [node, depth] : shown)
        widest = std::max(widest, depth * indent + node->textWidth);
    m_widest = widest;
    return widest;
}
