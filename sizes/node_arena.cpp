/*
 * Hands out room by advancing an offset through size-aligned blocks, and packs places in them into
 * 32-bit references. Masking a room's address finds its block's header, which gives the arena and
 * block index. One table holds the blocks, then the outside nodes. Each allocation adds a holder;
 * the drop that removes the last one lets the arena be destroyed.
 */
#include "sizes/node_arena.h"

#include <new>

#include "platform/virtual_memory.h"

CNodeArena* CNodeArena::Make(uint64_t clusterMask)
{
    return new CNodeArena(clusterMask);
}

CNodeArena::~CNodeArena()
{
    // Each header lies inside the pages it names, and the table lists the blocks, so the table
    // goes last.
    for (std::size_t b = 0; b < m_blocks; ++b)
        platform::VirtualFree(static_cast<const Header*>(m_table[b])->pages, kReservedBytes);
    platform::VirtualFree(m_table, kTableBytes);
}

void* CNodeArena::Allocate(std::size_t bytes)
{
    bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (bytes > kBlockBytes - kFirstRoom)
        throw std::bad_alloc();
    if (m_used + bytes > kBlockBytes) {
        if (!m_table && !(m_table = static_cast<const void**>(platform::VirtualAlloc(kTableBytes))))
            throw std::bad_alloc();
        // A higher index would shift into the tag bit of a reference.
        if (m_blocks == kMaxBlocks)
            throw std::bad_alloc();
        void* pages = platform::VirtualAlloc(kReservedBytes);
        if (!pages)
            throw std::bad_alloc();
        // Rounding up skips less than one block, so a whole aligned block still fits in the
        // reservation.
        const auto start = (reinterpret_cast<uintptr_t>(pages) + kBlockBytes - 1) & ~(kBlockBytes - 1);
        m_last = ::new (reinterpret_cast<void*>(start)) Header{this, pages, static_cast<uint32_t>(m_blocks)};
        m_table[m_blocks++] = m_last;
        m_used = kFirstRoom;
    }
    void* room = reinterpret_cast<char*>(m_last) + m_used;
    m_used += bytes;
    m_holders.fetch_add(1, std::memory_order_relaxed);
    return room;
}

CNodeArena& CNodeArena::Of(const void* room)
{
    const auto block = reinterpret_cast<uintptr_t>(room) & ~(kBlockBytes - 1);
    return *reinterpret_cast<const Header*>(block)->arena;
}

uint32_t CNodeArena::RefTo(const void* room)
{
    const auto block = reinterpret_cast<uintptr_t>(room) & ~(kBlockBytes - 1);
    const auto place = (reinterpret_cast<uintptr_t>(room) - block) / kAlignment;
    // Room 48 bytes into block 2 is place 6: 2 << 15 | 6 = 65542.
    return reinterpret_cast<const Header*>(block)->index << kPlaceBits | static_cast<uint32_t>(place);
}

uint32_t CNodeArena::RefToOutside(const void* node)
{
    // A scan has one start: the list is short, and the newest is the likeliest.
    for (std::size_t i = m_outside; i-- > 0;)
        if (m_table[kMaxBlocks + i] == node)
            return kOutsideRef | static_cast<uint32_t>(i);
    if (!m_table && !(m_table = static_cast<const void**>(platform::VirtualAlloc(kTableBytes))))
        throw std::bad_alloc();
    if (m_outside == kMaxOutside)
        throw std::bad_alloc();
    m_table[kMaxBlocks + m_outside] = node;
    return kOutsideRef | static_cast<uint32_t>(m_outside++);
}

void CNodeArena::Drop()
{
    if (DropKeeping())
        Destroy();
}

bool CNodeArena::DropKeeping()
{
    // fetch_sub answers the count before the drop, so 1 means last; acq_rel lets that thread see
    // the other holders' writes before destroying.
    return m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1;
}
