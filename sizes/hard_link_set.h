#pragma once
// The files with several links already counted by one scan: (device, inode) pairs in an
// open-addressed table, 16 bytes a file, kept only for files whose link count is above 1.
#include <cstdint>
#include <vector>

class CHardLinkSet {
public:
    // True the first time a (device, inode) pair is seen.
    bool Insert(uint64_t device, uint64_t inode);
    std::size_t Size() const { return m_count; }

private:
    struct Key {
        uint64_t device, inode;
    };
    void Grow();

    std::vector<Key> m_slots;  // inode 0 marks an empty slot (no file has inode 0)
    std::size_t m_count = 0;
};
