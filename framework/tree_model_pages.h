// A table by slot for the model (framework-internal) in pages made when first written: the
// model mirrors only what the view reaches, a few rows of a tree of a hundred thousand items,
// and a table as long as the store would cost bytes for every item it never shows.
#pragma once

#include <cstddef>
#include <cstdint>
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
        if (page >= m_pages.size()) {
            m_pages.resize(page + 1);
            m_used.resize(page + 1);
        }
        if (!m_pages[page])
            m_pages[page] = std::make_unique<T[]>(kPage);
        return m_pages[page][slot % kPage];
    }
    // An entry taken into use, and given up: a page is given back with its last entry, so
    // that items mirrored once (a tree scanned again takes other slots) leave nothing behind.
    T& Acquire(std::size_t slot)
    {
        T& entry = At(slot);
        ++m_used[slot / kPage];
        return entry;
    }
    void Release(std::size_t slot)
    {
        const std::size_t page = slot / kPage;
        if (--m_used[page] == 0)
            m_pages[page].reset();
    }
    // Every entry of the written pages, with its slot.
    template <class Fn> void ForEach(Fn fn)
    {
        for (std::size_t page = 0; page < m_pages.size(); ++page)
            if (m_pages[page])
                for (std::size_t i = 0; i < kPage; ++i)
                    fn(page * kPage + i, m_pages[page][i]);
    }
    template <class Fn> void ForEach(Fn fn) const
    {
        const_cast<TreeModelPages*>(this)->ForEach([&](std::size_t slot, const T& entry) { fn(slot, entry); });
    }
    // Gives the pages back (a table kept only for a while does not stay at its peak).
    void Clear()
    {
        std::vector<std::unique_ptr<T[]>>().swap(m_pages);
        std::vector<uint16_t>().swap(m_used);
    }

private:
    std::vector<std::unique_ptr<T[]>> m_pages;
    std::vector<uint16_t> m_used;   // per page, the entries acquired
};
