// The store's per-slot arrays (framework-internal): blocks of a fixed number of records, so
// that growing never copies the records already there nor holds the old and the new array
// at once, and no more than one block stands unused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <class T>
class TreeStoreSlots {
public:
    static constexpr std::size_t kBlockBits = 12;
    static constexpr std::size_t kBlock = std::size_t(1) << kBlockBits;

    T& operator[](std::size_t i) { return m_blocks[i >> kBlockBits][i & (kBlock - 1)]; }
    const T& operator[](std::size_t i) const { return m_blocks[i >> kBlockBits][i & (kBlock - 1)]; }
    std::size_t size() const { return m_size; }

    T& emplace_back()
    {
        if ((m_size >> kBlockBits) == m_blocks.size())
            m_blocks.push_back(std::make_unique<T[]>(kBlock));
        T& added = (*this)[m_size++];
        added = T{};
        return added;
    }
    void resize(std::size_t n)
    {
        while (m_size < n)
            emplace_back();
    }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::size_t m_size = 0;
};
