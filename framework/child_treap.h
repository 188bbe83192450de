#pragma once
// The children of the store's items, each item's as a treap ordered by position (implicit
// keys), so that inserting, removing and finding a row cost O(log n) in a directory of any
// size (framework-internal). The links are kept by slot apart from the items: a search
// through a directory of many thousands touches only these, a few to a cache line. A treap is
// named by its root slot, which its parent item keeps; an item without children keeps slot 0.
#include <cstdint>
#include <vector>

#include "framework/tree_store_slots.h"

class ChildTreap {
public:
    // A slot's priority is not kept: it is made from the slot (Priority), so a link is four
    // numbers, four to a cache line.
    struct Link {
        uint32_t left = 0, right = 0, up = 0;
        uint32_t size = 1;           // items in this treap subtree
    };

    // Slot 0 (the store's root) is never a child.
    ChildTreap();

    // A slot new to the store, or reused: alone.
    void Fresh(uint32_t slot);

    uint32_t Count(uint32_t root) const { return SizeOf(root); }
    // Puts slot at row among the children of root (row clamped by the caller).
    void Insert(uint32_t& root, uint32_t row, uint32_t slot);
    // Takes slot out of the children of root.
    void Remove(uint32_t& root, uint32_t slot);
    // The treap of the children in the given order, in O(n) (a Cartesian tree over the
    // items' priorities).
    void Build(uint32_t& root, const std::vector<uint32_t>& order);

    // Position after every child that the slot does not go before (upper bound).
    template <class Less> uint32_t UpperBound(uint32_t root, Less less) const
    {
        uint32_t t = root;
        uint32_t position = 0;
        while (t) {
            if (less(t)) {
                t = m_links[t].left;
            } else {
                position += SizeOf(m_links[t].left) + 1;
                t = m_links[t].right;
            }
        }
        return position;
    }

    // Children, as slots; slot 0 where there is none.
    uint32_t First(uint32_t root) const;
    uint32_t Next(uint32_t slot) const;
    uint32_t Prev(uint32_t slot) const;
    uint32_t RowOf(uint32_t slot) const;
    void InOrder(uint32_t root, std::vector<uint32_t>& out) const;

private:
    uint32_t SizeOf(uint32_t t) const { return t ? m_links[t].size : 0; }
    // The slot's heap priority: a bijective mix of the slot and the treap's seed, so that
    // priorities are distinct and as good as random whatever order the slots come in.
    uint32_t Priority(uint32_t slot) const
    {
        uint32_t x = slot ^ m_seed;
        x ^= x >> 16;
        x *= 0x85EBCA6Bu;
        x ^= x >> 13;
        x *= 0xC2B2AE35u;
        x ^= x >> 16;
        return x;
    }
    void Pull(uint32_t t);
    uint32_t Merge(uint32_t a, uint32_t b);
    void Split(uint32_t t, uint32_t k, uint32_t& a, uint32_t& b);
    uint32_t FixUp(uint32_t t);

    TreeStoreSlots<Link> m_links;
    uint32_t m_seed;
};

// The walks through the siblings, inline: the store, the control and the model step from
// child to child in their inner loops.
inline uint32_t ChildTreap::First(uint32_t root) const
{
    uint32_t t = root;
    while (t && m_links[t].left)
        t = m_links[t].left;
    return t;
}

inline uint32_t ChildTreap::Next(uint32_t slot) const
{
    if (uint32_t t = m_links[slot].right) {
        while (m_links[t].left)
            t = m_links[t].left;
        return t;
    }
    for (uint32_t x = slot, up = m_links[x].up; up; x = up, up = m_links[x].up)
        if (m_links[up].left == x)
            return up;
    return 0;
}

inline uint32_t ChildTreap::Prev(uint32_t slot) const
{
    if (uint32_t t = m_links[slot].left) {
        while (m_links[t].right)
            t = m_links[t].right;
        return t;
    }
    for (uint32_t x = slot, up = m_links[x].up; up; x = up, up = m_links[x].up)
        if (m_links[up].right == x)
            return up;
    return 0;
}

inline uint32_t ChildTreap::RowOf(uint32_t slot) const
{
    uint32_t row = SizeOf(m_links[slot].left);
    for (uint32_t x = slot, up = m_links[x].up; up; x = up, up = m_links[x].up)
        if (m_links[up].right == x)
            row += SizeOf(m_links[up].left) + 1;
    return row;
}

