#pragma once
// The memory of one scan's listings, shared by its walker and helper threads, on pages from
// the system that all go back when the scan ends. The C library's allocator keeps a heap per
// thread: the helpers' listings, freed by the walker, stayed with dozens of such heaps, more
// of them at every rescan. Here each thread fills a block of its own; a block is reused as
// soon as everything in it is freed, whichever thread frees it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <vector>

class CScanMemory : public std::pmr::memory_resource {
public:
    CScanMemory();
    ~CScanMemory() override;
    CScanMemory(const CScanMemory&) = delete;
    CScanMemory& operator=(const CScanMemory&) = delete;

    // The calling thread allocates no more here: the block it fills goes once everything in
    // it is freed.
    void LeaveThread();
    // Little more will be allocated here (the scan only takes what it has read): the free
    // memory kept for reuse goes back to the system now, and what is freed from now on at once.
    void KeepNothingFree();

    // Of an allocation of allocationBytes at p, the whole pages between the offsets from and
    // to go back to the system; they read as zeros when next used. Nothing for a small
    // allocation, whose pages other allocations share.
    void GiveBackPages(void* p, std::size_t allocationBytes, std::size_t from, std::size_t to);

private:
    static constexpr std::size_t kBlockBytes = 16 * 1024;   // blocks start at multiples of it
    static constexpr std::size_t kLargeBytes = 4 * 1024;     // larger: pages of their own
    static constexpr std::size_t kBlocksPerSlab = 256;
    // Free blocks kept in memory for the next allocations; past them a freed block's pages go
    // back to the system: a directory of 100,000 subdirectories fills megabytes with their
    // jobs at once, which would otherwise stay with the scan to its end. A tree of many small
    // directories reuses the kept ones at once (they are taken before any block without
    // pages); with fewer than this many, it spends a few per cent more time faulting pages in.
    static constexpr std::size_t kResidentFreeBlocks = 64;
    // Larger allocations kept for reuse once freed, up to this size; a larger one (the list
    // of a directory of thousands of subdirectories, and what it grew out of) goes back to
    // the system at once, as it is rarely needed again before the scan's end.
    static constexpr std::size_t kKeptLargeBytes = 64 * 1024;

    struct Block {
        // One for the thread filling it and one per allocation still in it.
        std::atomic<std::size_t> holds{1};
        std::size_t used = 0;
    };
    struct Slab {
        void* pages;
        std::size_t bytes;
    };

    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    Block* TakeBlock();
    void Drop(Block* block);
    // Larger allocations in powers of two, each size kept for reuse once freed: a scan's
    // lists of subdirectories grow and go all the time, and pages given back to the system
    // at every one cost the other threads a flush of their address caches.
    static std::size_t LargeClass(std::size_t bytes);
    void* TakeLarge(std::size_t bytes);
    void GiveBackLarge(void* p, std::size_t bytes);

    const uint64_t m_serial;   // tells a thread's block of this scan from one of an earlier
    std::mutex m_lock;         // the free blocks and the slabs
    // Free blocks whose pages are there, taken first, and those without pages (new, or
    // given back to the system), taken only when none of the others is left.
    std::vector<Block*> m_free;
    std::vector<Block*> m_freeWithoutPages;
    std::vector<Slab> m_slabs;
    std::vector<std::vector<void*>> m_freeLarge;   // by LargeClass
    bool m_keepNothing = false;
};
