/*
 * Hands out a scan's memory by moving an offset forward through 16 KB blocks, one block per
 * filling thread, so that a small allocation normally takes no lock. Blocks are cut from slabs,
 * and each counts its holds: one for the thread filling it and one per live allocation. Whoever
 * drops the last hold, on whichever thread, puts the block on a free list. Larger or over-aligned
 * requests bypass the blocks and get pages of their own in power-of-two sizes. The mutex guards
 * only the shared lists.
 */
#include "sizes/scan_memory.h"

#include <new>

#include "platform/virtual_memory.h"

namespace {

std::atomic<uint64_t> g_serials{0};

// The block a thread fills, and of which scan's memory.
struct ThreadBlock {
    uint64_t serial = 0;
    // Untyped, as the block type is private to the class.
    void* block = nullptr;
};
thread_local ThreadBlock t_block;

// to must be a power of two: 20 rounded to 16 gives 35 & ~15 = 32.
constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) & ~(to - 1); }

}  // namespace

// Serials start at 1, so a thread's initial serial of 0 matches no scan.
CScanMemory::CScanMemory() : m_serial(g_serials.fetch_add(1) + 1) {}

CScanMemory::~CScanMemory()
{
    for (const Slab& slab : m_slabs)
        platform::VirtualFree(slab.pages, slab.bytes);
    for (std::size_t c = 0; c < m_freeLarge.size(); ++c)
        for (void* p : m_freeLarge[c])
            platform::VirtualFree(p, kLargeBytes << c);
}

// The smallest c with 4096 << c >= bytes: 5000 gives 1, for 8192 bytes. Allocating and freeing
// both derive it from bytes, so the same size must be passed to each.
std::size_t CScanMemory::LargeClass(std::size_t bytes)
{
    std::size_t c = 0;
    while ((kLargeBytes << c) < bytes)
        ++c;
    return c;
}

void* CScanMemory::TakeLarge(std::size_t bytes)
{
    const std::size_t c = LargeClass(bytes);
    {
        std::lock_guard guard(m_lock);
        if (c < m_freeLarge.size() && !m_freeLarge[c].empty()) {
            void* p = m_freeLarge[c].back();
            m_freeLarge[c].pop_back();
            return p;
        }
    }
    void* pages = platform::VirtualAlloc(kLargeBytes << c);
    if (!pages)
        throw std::bad_alloc();
    return pages;
}

void CScanMemory::GiveBackLarge(void* p, std::size_t bytes)
{
    const std::size_t c = LargeClass(bytes);
    // Classes 0 to 4 pass, up to 65536 bytes; 70000 bytes is class 5 and goes straight back.
    if ((kLargeBytes << c) <= kKeptLargeBytes) {
        std::lock_guard guard(m_lock);
        if (!m_keepNothing) {
            if (c >= m_freeLarge.size())
                m_freeLarge.resize(c + 1);
            m_freeLarge[c].push_back(p);
            return;
        }
    }
    platform::VirtualFree(p, kLargeBytes << c);
}

void CScanMemory::KeepNothingFree()
{
    std::vector<Block*> blocks;
    std::vector<std::vector<void*>> large;
    {
        std::lock_guard guard(m_lock);
        if (m_keepNothing)
            return;
        m_keepNothing = true;
        // Once swapped out, the blocks are on neither list, so no thread can take one while its
        // pages are going.
        blocks.swap(m_free);
        large.swap(m_freeLarge);
    }
    for (std::size_t c = 0; c < large.size(); ++c)
        for (void* p : large[c])
            platform::VirtualFree(p, kLargeBytes << c);
    for (Block* block : blocks)
        platform::VirtualDecommit(block, kBlockBytes);
    std::lock_guard guard(m_lock);
    m_freeWithoutPages.insert(m_freeWithoutPages.end(), blocks.begin(), blocks.end());
}

void CScanMemory::LeaveThread()
{
    if (t_block.serial != m_serial || !t_block.block)
        return;
    Drop(static_cast<Block*>(t_block.block));
    t_block = {};
}

void CScanMemory::GiveBackPages(void* p, std::size_t allocationBytes, std::size_t from, std::size_t to)
{
    if (allocationBytes <= kLargeBytes)
        return;
    // A large allocation starts a page of its own.
    constexpr std::size_t kPage = 4096;
    // Rounded inwards to spare bytes outside the range: 5000 to 13000 gives back 8192 to 12288,
    // and 100 to 4000 nothing.
    from = RoundUp(from, kPage);
    to &= ~(kPage - 1);
    if (from < to)
        platform::VirtualDecommit(static_cast<char*>(p) + from, to - from);
}

CScanMemory::Block* CScanMemory::TakeBlock()
{
    std::lock_guard guard(m_lock);
    // The extra block's worth of bytes covers what is skipped in rounding the start up.
    if (m_free.empty() && m_freeWithoutPages.empty()) {
        // A slab of blocks, each starting at a multiple of the block size.
        const std::size_t bytes = (kBlocksPerSlab + 1) * kBlockBytes;
        void* pages = platform::VirtualAlloc(bytes);
        if (!pages)
            throw std::bad_alloc();
        m_slabs.push_back({pages, bytes});
        const std::uintptr_t first = RoundUp(reinterpret_cast<std::uintptr_t>(pages), kBlockBytes);
        for (std::size_t i = kBlocksPerSlab; i-- > 0;)
            m_freeWithoutPages.push_back(reinterpret_cast<Block*>(first + i * kBlockBytes));
    }
    std::vector<Block*>& from = m_free.empty() ? m_freeWithoutPages : m_free;
    Block* block = from.back();
    from.pop_back();
    ::new (block) Block;
    block->used = RoundUp(sizeof(Block), alignof(std::max_align_t));
    return block;
}

void CScanMemory::Drop(Block* block)
{
    // Acquire and release make every other holder's writes to the block happen before its reuse.
    if (block->holds.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    bool decommit;
    {
        std::lock_guard guard(m_lock);
        decommit = m_keepNothing || m_free.size() >= kResidentFreeBlocks;
        if (!decommit)
            m_free.push_back(block);
    }
    if (!decommit)
        return;
    // Its pages go first; only then may another thread take it.
    platform::VirtualDecommit(block, kBlockBytes);
    std::lock_guard guard(m_lock);
    m_freeWithoutPages.push_back(block);
}

void* CScanMemory::do_allocate(std::size_t bytes, std::size_t alignment)
{
    if (bytes > kLargeBytes || alignment > alignof(std::max_align_t))
        return TakeLarge(bytes);
    // A block of an earlier scan is gone with it; one of this scan that is full is given up.
    Block* block = t_block.serial == m_serial ? static_cast<Block*>(t_block.block) : nullptr;
    std::size_t start = block ? RoundUp(block->used, alignment) : 0;
    // With 16000 bytes used, 500 more would end at 16500, past 16384, so a new block is taken.
    if (!block || start + bytes > kBlockBytes) {
        if (block)
            Drop(block);
        block = TakeBlock();
        t_block = {m_serial, block};
        start = RoundUp(block->used, alignment);
    }
    block->used = start + bytes;
    // Relaxed is enough: this thread's own hold keeps the count above zero.
    block->holds.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<char*>(block) + start;
}

void CScanMemory::do_deallocate(void* p, std::size_t bytes, std::size_t alignment)
{
    if (bytes > kLargeBytes || alignment > alignof(std::max_align_t)) {
        GiveBackLarge(p, bytes);
        return;
    }
    // Blocks start at multiples of their size, so clearing the low 14 bits finds the header:
    // 0x14A30 gives 0x14000.
    Drop(reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(p) & ~(kBlockBytes - 1)));
}
