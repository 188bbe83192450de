#pragma once
// Where one scan keeps the nodes of the directories it finds, each with its name beside it:
// blocks of pages, filled in turn by the scan's one walker and given back whole when the
// last of its nodes is freed, so a rescan returns the memory of the tree it replaces.
#include <atomic>
#include <cstddef>
#include <vector>

class CNodeArena {
public:
    // Made by a scan, which holds it until Done.
    static CNodeArena* Make();
    // The scan's end: no more allocations. The arena goes with its last node.
    void Done() { Drop(); }

    // Room for bytes (aligned for a node) that a node takes; only the scan's walker calls it.
    void* Allocate(std::size_t bytes);
    // A node in it was freed (any thread).
    void Drop();

private:
    CNodeArena() = default;
    ~CNodeArena();

    static constexpr std::size_t kBlockBytes = 256 * 1024;
    static constexpr std::size_t kAlignment = 8;   // a node's
    std::vector<char*> m_blocks;
    std::size_t m_used = kBlockBytes;   // in the last block
    std::atomic<std::size_t> m_holders{1};   // the scan and every node still in it
};
