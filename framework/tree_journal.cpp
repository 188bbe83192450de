#include "framework/tree_journal.h"

#include <algorithm>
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
    out.reserve(out.size() + take);
    for (; take > 0; --take) {
        out.push_back(std::move(m_rows.front()));
        m_rows.pop_front();
    }
}

void TreeJournal::TakeData(std::size_t maxChanges, std::vector<HTREEITEM>& out)
{
    std::size_t take = std::min(maxChanges, m_data.size());
    out.reserve(out.size() + take);
    for (; take > 0; --take) {
        out.push_back(m_data.front());
        m_data.pop_front();
    }
}
