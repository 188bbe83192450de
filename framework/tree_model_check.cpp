// The tree model's check against its store, for the tests: the mirror holds exactly what the
// store has.
#include "framework/tree_model.h"

#include <mutex>

bool TreeModel::MatchesStore() const
{
    const auto lock = m_store.Lock();
    // One for each child in a populated list is added to this, for comparison with the number of
    // records.
    std::size_t rows = 1;   // the root
    std::size_t records = 0, lists = 0;
    bool matches = true;
    m_records.ForEach([&](std::size_t slot, const Record& r) {
        // ForEach hands over whole pages, so entries not in use come along and are told by their
        // zero generation.
        if (r.generation == 0)
            return;
        ++records;
        const HTREEITEM h{static_cast<uint32_t>(slot), r.generation};
        const bool isRoot = h.slot == TreeStore::kRootSlot;
        // GetLive answers null for slot 0, so the root's item is read directly.
        const TreeStore::Item* item = isRoot ? &m_store.ItemAt(0) : m_store.GetLive(h);
        if (!item || r.Populated() != item->viewChildren || (!isRoot && r.cChildren != item->cChildren) ||
            (!isRoot && r.Has(Record::kOffers) != Offers(h.slot, r))) {
            matches = false;
            return;
        }
        if (!r.Populated()) {
            matches = matches && r.Has(Record::kStoreHasChildren) == (item->childRoot != 0);
            return;
        }
        ++lists;
        const std::vector<uint32_t>& list = ListOf(h.slot);
        if (StoreChildren(h.slot) != list) {
            matches = false;
            return;
        }
        rows += list.size();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Record* child = m_records.Find(list[i]);
            if (!child || child->generation != m_store.ItemAt(list[i]).generation || child->parent != h.slot ||
                child->row != static_cast<int>(i))
                matches = false;
        }
    });
    // Every listed child was found to have a record naming that parent and row, so equal totals
    // leave no record outside the lists. A root with three children, one of them holding two,
    // gives 1 + 3 + 2 = 6.
    return matches && records == rows && records == m_recordCount && lists == m_lists.size();
}
