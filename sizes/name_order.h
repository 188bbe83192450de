#pragma once
// Where the scanner inserts a directory's subdirectories when the tree is sorted by name.
// Their order is known from the listing before the first one is inserted: each goes straight
// to its row among those inserted so far, so the tree's sort before the next insertion finds
// it in place with two comparisons instead of searching all its siblings.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class CNameOrder {
public:
    // count subdirectories, nameOf(i) the name of the one at listing index i (read while
    // the constructor runs). Equal names (by CompareDirectoryNames) keep their listing order,
    // as the tree's sort keeps them.
    template <class NameOf>
    CNameOrder(std::size_t count, const NameOf& nameOf)
        : CNameOrder(count, [](const void* names, std::size_t i) -> std::string_view {
              return (*static_cast<const NameOf*>(names))(i);
          }, &nameOf)
    {
    }

    ~CNameOrder();
    CNameOrder(const CNameOrder&) = delete;
    CNameOrder& operator=(const CNameOrder&) = delete;

    // How many of the subdirectories marked inserted come before the one at index by name:
    // its row among them.
    std::size_t RowAmongInserted(std::size_t index) const;
    void MarkInserted(std::size_t index);
    // Nothing more is asked about the subdirectory at index or those before it.
    void Passed(std::size_t index);

private:
    using NameAt = std::string_view (*)(const void* names, std::size_t index);
    CNameOrder(std::size_t count, NameAt nameAt, const void* names);

    // By listing index: its place by name. A directory of 100,000 subdirectories keeps this
    // to the end of its walk: a long one has pages of its own, which go back to the system a
    // piece at a time as the walk passes them.
    uint32_t* m_rank = nullptr;
    std::size_t m_count = 0;
    bool m_ownPages = false;
    // The places inserted, a bit each, and a Fenwick tree of how many each word of them
    // holds: a directory of 100,000 subdirectories keeps this to the end of its walk.
    std::vector<uint64_t> m_inserted;
    std::vector<uint32_t> m_wordCounts;
};
