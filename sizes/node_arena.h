#pragma once
// Where one scan keeps the nodes of the directories it finds, each with its name beside it:
// blocks of pages, filled in turn by the scan's one walker and given back whole when the
// last of its nodes is freed, so a rescan returns the memory of the tree it replaces.
// Blocks are aligned to their size and name their arena at their start, so a node finds its
// arena from its own address.
#include <atomic>
#include <cstddef>
#include <cstdint>

class CNodeArena {
public:
    // Made by a scan, which holds it until Done. clusterMask (cluster size - 1): the one its
    // nodes share.
    static CNodeArena* Make(uint64_t clusterMask);
    // The scan's end: no more allocations. The arena goes with its last node.
    void Done() { Drop(); }

    // Room for bytes (aligned for a node) that a node takes; only the scan's walker calls it.
    void* Allocate(std::size_t bytes);
    // The arena of room that Allocate answered.
    static CNodeArena& Of(const void* room);

    // A node in it was freed (any thread); the last one frees the arena.
    void Drop();
    // The same, but the last one only answers true: the caller frees the arena by Destroy.
    [[nodiscard]] bool DropKeeping();
    void Destroy() { delete this; }

    uint64_t ClusterMask() const { return m_clusterMask.load(std::memory_order_relaxed); }
    void SetClusterMask(uint64_t mask) { m_clusterMask.store(mask, std::memory_order_relaxed); }

    // Arenas waiting to be freed are linked through this (by whoever holds them).
    CNodeArena* m_nextFree = nullptr;

private:
    explicit CNodeArena(uint64_t clusterMask) : m_clusterMask(clusterMask) {}
    ~CNodeArena();

    // At every block's start.
    struct Header {
        CNodeArena* arena;
        void* pages;            // as the system gave them
        Header* previous;       // the arena's block before this one
    };
    static constexpr std::size_t kBlockBytes = 256 * 1024;
    // Twice a block's pages hold one block aligned to its size; the pages around it are
    // never touched, so they take addresses only.
    static constexpr std::size_t kReservedBytes = 2 * kBlockBytes;
    static constexpr std::size_t kAlignment = 8;   // a node's
    static constexpr std::size_t kFirstRoom = (sizeof(Header) + kAlignment - 1) & ~(kAlignment - 1);

    Header* m_last = nullptr;         // the block being filled
    std::size_t m_used = kBlockBytes;   // in the last block
    std::atomic<std::size_t> m_holders{1};   // the scan and every node still in it
    std::atomic<uint64_t> m_clusterMask;
};
