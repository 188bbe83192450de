#pragma once
// The item store's journal for the view (framework-internal): what changed since the view last
// took it, kept only while a view is bound. Used under the store's lock.
//
// A change among the children of an item whose children the view holds is kept in the order
// made, with the row it was made at: the view replays them, so that a big directory costs it
// the changes, not its size, and any prefix of the journal is a state the rows were in. The
// items whose text, images, flag or state changed are kept once each.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "framework/tree_types.h"

class TreeJournal {
public:
    // A reordering's new order, kept apart from its change: a row change is 32 bytes, and
    // only a reordering pays for its list.
    class Order {
    public:
        Order() = default;
        explicit Order(std::vector<HTREEITEM>&& items)
            : m_items(items.empty() ? nullptr : std::make_unique<std::vector<HTREEITEM>>(std::move(items)))
        {
        }
        std::size_t size() const { return m_items ? m_items->size() : 0; }
        bool empty() const { return size() == 0; }
        operator const std::vector<HTREEITEM>&() const { return m_items ? *m_items : kNone; }

    private:
        static inline const std::vector<HTREEITEM> kNone;
        std::unique_ptr<std::vector<HTREEITEM>> m_items;
    };

    struct RowChange {
        enum Kind : uint8_t { kInserted, kRemoved, kReordered };
        Kind kind = kInserted;
        bool joined = false;              // the next change belongs with this one (a move)
        uint32_t row = 0;
        HTREEITEM parent;
        HTREEITEM item;                   // kInserted, kRemoved
        Order order;                      // kReordered: every child, in the new order
    };
    static_assert(sizeof(RowChange) == 32);

    // While on, changes are kept; onFirstChange is called (under the store's lock) when the
    // journal fills from empty.
    void Start(std::function<void()> onFirstChange);
    void Stop();
    bool On() const { return m_on; }
    bool Empty() const { return m_rows.empty() && m_data.empty(); }

    void NoteRow(RowChange&& change);
    // The row changes from the mark on are taken by the view together.
    std::size_t RowMark() const { return m_rows.size(); }
    void JoinRowsFrom(std::size_t mark);
    void NoteData(HTREEITEM item);

    // Up to maxChanges row changes, a move taken whole (its item is out of its parent's rows
    // only inside it), appended to out.
    void TakeRows(std::size_t maxChanges, std::vector<RowChange>& out);
    // Up to maxChanges of the changed items, appended to out.
    void TakeData(std::size_t maxChanges, std::vector<HTREEITEM>& out);
    // Everything kept, dropped; dropped(item) for each changed item and each inserted one
    // that was kept.
    template <class Dropped> void Clear(Dropped dropped)
    {
        for (HTREEITEM h : m_data)
            dropped(h);
        for (const KeptRow& kept : m_rows)
            if (kept.kind == RowChange::kInserted)
                dropped(kept.item);
        m_data.clear();
        m_rows.clear();
        m_runs.clear();
        m_orders.clear();
    }

private:
    void Filled(bool wasEmpty) const
    {
        if (wasEmpty && m_onFirstChange)
            m_onFirstChange();
    }

    // A row change as kept, in half a RowChange: its parent is kept once for each run of
    // changes under the same parent, a reordering's order in m_orders.
    struct KeptRow {
        uint32_t row = 0;
        RowChange::Kind kind = RowChange::kInserted;
        bool joined = false;
        HTREEITEM item;
    };
    static_assert(sizeof(KeptRow) == 16);
    struct ParentRun {
        HTREEITEM parent;
        uint32_t count = 0;   // of the rows kept, from the front
    };

    bool m_on = false;
    // In blocks: what the view has not taken yet grows without doubling (the UI thread may
    // lag behind a scan by many thousands of changes) and shrinks as it is taken.
    std::deque<KeptRow> m_rows;
    std::deque<ParentRun> m_runs;
    std::deque<Order> m_orders;   // of the kReordered rows, in their order
    std::deque<HTREEITEM> m_data;
    std::function<void()> m_onFirstChange;
};
