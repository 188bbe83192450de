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

    // A node's reference to another, in 32 bits: to room of this arena, or to any node outside
    // it (a scan's start, another scan's node), which the arena then lists. Only the scan's
    // walker makes references; any thread may resolve one as long as its node lives.
    uint32_t RefTo(const void* room);
    uint32_t RefToOutside(const void* node);
    const void* Resolve(uint32_t ref) const
    {
        if (ref & kOutsideRef)
            return m_table[kMaxBlocks + (ref & ~kOutsideRef)];
        return reinterpret_cast<const char*>(m_table[ref >> kPlaceBits]) + (ref & kPlaceMask) * kAlignment;
    }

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
        uint32_t index;         // among the arena's blocks, from 0
    };
    static constexpr std::size_t kBlockBytes = 256 * 1024;
    // Twice a block's pages hold one block aligned to its size; the pages around it are
    // never touched, so they take addresses only.
    static constexpr std::size_t kReservedBytes = 2 * kBlockBytes;
    static constexpr std::size_t kAlignment = 8;   // a node's
    static constexpr std::size_t kFirstRoom = (sizeof(Header) + kAlignment - 1) & ~(kAlignment - 1);
    // A reference: the block's index and the room's place in it, in units of kAlignment; or
    // tagged, the index of a node outside among those listed.
    static constexpr uint32_t kPlaceBits = 15;
    static_assert(kBlockBytes / kAlignment == uint32_t(1) << kPlaceBits);
    static constexpr uint32_t kPlaceMask = (uint32_t(1) << kPlaceBits) - 1;
    static constexpr uint32_t kOutsideRef = uint32_t(1) << 31;
    static constexpr std::size_t kMaxBlocks = std::size_t(1) << (31 - kPlaceBits);
    static constexpr std::size_t kMaxOutside = kMaxBlocks;
    static constexpr std::size_t kTableBytes = (kMaxBlocks + kMaxOutside) * sizeof(void*);

    // The blocks by index, then the nodes outside: system pages, touched only as far as they
    // are filled. Entries are written once, before any node refers to them, and never move.
    const void** m_table = nullptr;
    std::size_t m_blocks = 0;
    std::size_t m_outside = 0;
    Header* m_last = nullptr;         // the block being filled
    std::size_t m_used = kBlockBytes;   // in the last block
    std::atomic<std::size_t> m_holders{1};   // the scan and every node still in it
    std::atomic<uint64_t> m_clusterMask;
};
