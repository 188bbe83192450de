/*
 * Keeps ordered lists of slots as balanced trees, where a node's row follows from the subtree
 * sizes and the higher priority sits nearer the root. Insert, Remove and Build change the links
 * and keep size and up right, with Split, Merge and Pull as their tools. Slot 0 stands for no
 * node, and an up of 0 marks a root. Split and Merge leave the up link of the trees they hand back
 * to the caller.
 */
#include "framework/child_treap.h"

#include <atomic>

ChildTreap::ChildTreap()
{
    // Each treap its own seed, so that no two stores' shapes go together.
    static std::atomic<uint32_t> stores{0};
    m_seed = 0x9E3779B9u * (stores.fetch_add(1, std::memory_order_relaxed) + 1);
    m_links.emplace_back();
}

void ChildTreap::Fresh(uint32_t slot)
{
    if (slot >= m_links.size())
        m_links.resize(slot + 1);
    m_links[slot] = Link{};
}

void ChildTreap::Pull(uint32_t t)
{
    Link& n = m_links[t];
    n.size = 1 + SizeOf(n.left) + SizeOf(n.right);
    // Slot 0 is shared by all empty links, so it must not get a parent.
    if (n.left)
        m_links[n.left].up = t;
    if (n.right)
        m_links[n.right].up = t;
}

// Everything in a comes before everything in b; the root with the higher priority stays on top.
uint32_t ChildTreap::Merge(uint32_t a, uint32_t b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (Priority(a) > Priority(b)) {
        m_links[a].right = Merge(m_links[a].right, b);
        Pull(a);
        return a;
    }
    m_links[b].left = Merge(a, m_links[b].left);
    Pull(b);
    return b;
}

// The first k items go to a, the others to b. With k = 2 and one item on the left, t is the second
// item: it goes to a, and its right side is split at 0.
void ChildTreap::Split(uint32_t t, uint32_t k, uint32_t& a, uint32_t& b)
{
    if (!t) {
        a = b = 0;
        return;
    }
    uint32_t leftSize = SizeOf(m_links[t].left);
    if (leftSize < k) {
        uint32_t rest;
        Split(m_links[t].right, k - leftSize - 1, rest, b);
        m_links[t].right = rest;
        a = t;
    } else {
        uint32_t first;
        Split(m_links[t].left, k, a, first);
        m_links[t].left = first;
        b = t;
    }
    Pull(t);
}

void ChildTreap::Insert(uint32_t& root, uint32_t row, uint32_t slot)
{
    // Down to where the new item's priority puts it, counting it into every subtree on the
    // way; only the subtree found there is split around it.
    const uint32_t priority = Priority(slot);
    uint32_t* link = &root;
    uint32_t up = 0;
    for (uint32_t t = *link; t && Priority(t) >= priority; t = *link) {
        Link& node = m_links[t];
        ++node.size;
        const uint32_t leftSize = SizeOf(node.left);
        up = t;
        if (row <= leftSize) {
            link = &node.left;
        } else {
            // Going right skips the left side and the node itself: with leftSize 2, row 4 becomes
            // row 1.
            row -= leftSize + 1;
            link = &node.right;
        }
    }
    uint32_t a, b;
    Split(*link, row, a, b);
    Link& n = m_links[slot];
    n.left = a;
    n.right = b;
    Pull(slot);
    n.up = up;
    *link = slot;
}

void ChildTreap::Remove(uint32_t& root, uint32_t slot)
{
    Link& n = m_links[slot];
    uint32_t joined = Merge(n.left, n.right);
    uint32_t up = n.up;
    if (!up) {
        root = joined;
    } else if (m_links[up].left == slot) {
        m_links[up].left = joined;
    } else {
        m_links[up].right = joined;
    }
    if (joined)
        m_links[joined].up = up;
    // Merge has set the sizes below; each ancestor now holds one item fewer.
    for (uint32_t x = up; x; x = m_links[x].up)
        --m_links[x].size;
    n.left = n.right = n.up = 0;
    n.size = 1;
}

uint32_t ChildTreap::FixUp(uint32_t t)
{
    if (!t)
        return 0;
    FixUp(m_links[t].left);
    FixUp(m_links[t].right);
    Pull(t);
    return m_links[t].size;
}

void ChildTreap::Build(uint32_t& root, const std::vector<uint32_t>& order)
{
    // The right edge of the tree so far. Nodes with a lower priority than the new one leave it and
    // become its left side: priorities 5, 3, 8 make 8 the root, with 5 on its left and 3 to the
    // right of 5.
    std::vector<uint32_t> spine;
    for (uint32_t s : order) {
        Link& n = m_links[s];
        n.left = n.right = n.up = 0;
        const uint32_t priority = Priority(s);
        uint32_t last = 0;
        while (!spine.empty() && Priority(spine.back()) < priority) {
            last = spine.back();
            spine.pop_back();
        }
        n.left = last;
        if (!spine.empty())
            m_links[spine.back()].right = s;
        spine.push_back(s);
    }
    root = spine.empty() ? 0 : spine.front();
    // Sizes can be counted only once all links are final.
    FixUp(root);
    if (root)
        m_links[root].up = 0;
}

void ChildTreap::InOrder(uint32_t root, std::vector<uint32_t>& out) const
{
    out.clear();
    out.reserve(SizeOf(root));
    // Holds the nodes whose left side is still being visited.
    std::vector<uint32_t> stack;
    uint32_t t = root;
    while (t || !stack.empty()) {
        while (t) {
            stack.push_back(t);
            t = m_links[t].left;
        }
        t = stack.back();
        stack.pop_back();
        out.push_back(t);
        t = m_links[t].right;
    }
}
