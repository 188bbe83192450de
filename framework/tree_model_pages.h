// A table by slot for the model (framework-internal) in pages made when first written: the
// model mirrors only what the view reaches, a few rows of a tree of a hundred thousand items,
// and a table as long as the store would cost bytes for every item it never shows.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

template <class T>
class TreeModelPages {
public:
    static constexpr std::size_t kPage = 256;

    // The entry, null when its page was never written (an entry as T{} would read).
    T* Find(std::size_t slot)
    {
        const std::size_t page = slot / kPage;
        return page < m_pages.size() && m_pages[page] ? &m_pages[page][slot % kPage] : nullptr;
    }
    const T* Find(std::size_t slot) const { return const_cast<TreeModelPages*>(this)->Find(slot); }
    T& At(std::size_t slot)
    {
        const std::size_t page = slot / kPage;
        if (page >= m_pages.size())
            m_pages.resize(page + 1);
        if (!m_pages[page])
            m_pages[page] = std::make_unique<T[]>(kPage);
        return m_pages[page][slot % kPage];
    }
    void Clear() { m_pages.clear(); }

private:
    std::vector<std::unique_ptr<T[]>> m_pages;
};
