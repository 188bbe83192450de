/*
 * Queues row changes and changed items until they are taken from the front, in the order noted. A
 * row change is split on its way in, its parent going to a run and a reordering's list to a
 * separate queue, and put together again on its way out. The three queues must therefore be filled
 * and popped in step.
 */
#include "framework/tree_journal.h"

#include <algorithm>
#include <iterator>
#include <utility>

void TreeJournal::Start(std::function<void()> onFirstChange)
{
    m_on = true;
    m_onFirstChange = std::move(onFirstChange);
}

void TreeJournal::Stop()
{
    // What is already kept stays until it is taken or cleared.
    m_on = false;
    m_onFirstChange = nullptr;
}

void TreeJournal::NoteRow(RowChange&& change)
{
    // Read before the push, so that only the step from empty to filled calls back.
    const bool wasEmpty = Empty();
    if (m_runs.empty() || m_runs.back().parent != change.parent)
        m_runs.push_back(ParentRun{change.parent, 0});
    // Changes under parents A, A, B make the runs A with 2 and B with 1.
    ++m_runs.back().count;
    if (change.kind == RowChange::kReordered)
        m_orders.push_back(std::move(change.order));
    m_rows.push_back(KeptRow{change.row, change.kind, change.joined, change.item});
    Filled(wasEmpty);
}

void TreeJournal::JoinRowsFrom(std::size_t mark)
{
    // The last change stays unjoined and ends the group: mark 3 of 5 rows joins only row 3. The
    // mark is an index, so no rows may be taken in between.
    for (std::size_t k = mark; k + 1 < m_rows.size(); ++k)
        m_rows[k].joined = true;
}

void TreeJournal::NoteData(HTREEITEM item)
{
    const bool wasEmpty = Empty();
    m_data.push_back(item);
    Filled(wasEmpty);
}

namespace {

// Moves the first take of from to the end of out a piece at a time, so that what is taken is
// not held twice.
template <class T>
void MoveFront(std::deque<T>& from, std::size_t take, std::vector<T>& out)
{
    constexpr std::size_t kPiece = 1024;
    out.reserve(out.size() + take);
    while (take > 0) {
        const std::size_t piece = std::min(take, kPiece);
        const auto end = from.begin() + static_cast<std::ptrdiff_t>(piece);
        out.insert(out.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(end));
        // Erased piece by piece to let the deque free blocks early: 2500 go as 1024, 1024 and 452.
        from.erase(from.begin(), end);
        take -= piece;
    }
}

} // namespace

void TreeJournal::TakeRows(std::size_t maxChanges, std::vector<RowChange>& out)
{
    std::size_t take = std::min(maxChanges, m_rows.size());
    // With a limit of 2 and the second change joined, 3 are taken.
    while (take > 0 && take < m_rows.size() && m_rows[take - 1].joined)
        ++take;
    out.reserve(out.size() + take);
    for (; take > 0; --take) {
        const KeptRow& kept = m_rows.front();
        ParentRun& run = m_runs.front();
        RowChange& change = out.emplace_back();
        change.kind = kept.kind;
        change.joined = kept.joined;
        change.row = kept.row;
        change.parent = run.parent;
        change.item = kept.item;
        if (kept.kind == RowChange::kReordered) {
            change.order = std::move(m_orders.front());
            m_orders.pop_front();
        }
        // Ends the life of kept, so its fields are copied first.
        m_rows.pop_front();
        // A used-up run must go, or the next row would get the wrong parent.
        if (--run.count == 0)
            m_runs.pop_front();
    }
}

void TreeJournal::TakeData(std::size_t maxChanges, std::vector<HTREEITEM>& out)
{
    MoveFront(m_data, std::min(maxChanges, m_data.size()), out);
}
