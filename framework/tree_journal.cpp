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
    m_on = false;
    m_onFirstChange = nullptr;
}

void TreeJournal::NoteRow(RowChange&& change)
{
    const bool wasEmpty = Empty();
    m_rows.push_back(std::move(change));
    Filled(wasEmpty);
}

void TreeJournal::JoinRowsFrom(std::size_t mark)
{
    for (std::size_t k = mark; k + 1 < m_rows.size(); ++k)
        m_rows[k].joined = true;
}

void TreeJournal::NoteData(HTREEITEM item)
{
    const bool wasEmpty = Empty();
    m_data.push_back(item);
    Filled(wasEmpty);
}

void TreeJournal::TakeRows(std::size_t maxChanges, std::vector<RowChange>& out)
{
    std::size_t take = std::min(maxChanges, m_rows.size());
    while (take > 0 && take < m_rows.size() && m_rows[take - 1].joined)
        ++take;
    if (take == m_rows.size() && out.empty()) {
        out.swap(m_rows);
        return;
    }
    out.insert(out.end(), std::make_move_iterator(m_rows.begin()),
               std::make_move_iterator(m_rows.begin() + static_cast<std::ptrdiff_t>(take)));
    m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(take));
}

void TreeJournal::TakeData(std::size_t maxChanges, std::vector<HTREEITEM>& out)
{
    const std::size_t take = std::min(maxChanges, m_data.size());
    if (take == m_data.size() && out.empty()) {
        out.swap(m_data);
        return;
    }
    out.insert(out.end(), m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(take));
    m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(take));
}

void TreeJournal::Clear(std::vector<HTREEITEM>& droppedData)
{
    droppedData.swap(m_data);
    m_data.clear();
    m_rows.clear();
}
