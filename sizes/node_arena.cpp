#include "sizes/node_arena.h"

#include <new>

#include "platform/virtual_memory.h"

CNodeArena* CNodeArena::Make(uint64_t clusterMask)
{
    return new CNodeArena(clusterMask);
}

CNodeArena::~CNodeArena()
{
    while (Header* block = m_last) {
        m_last = block->previous;
        platform::VirtualFree(block->pages, kReservedBytes);
    }
}

void* CNodeArena::Allocate(std::size_t bytes)
{
    bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (bytes > kBlockBytes - kFirstRoom)
        throw std::bad_alloc();
    if (m_used + bytes > kBlockBytes) {
        void* pages = platform::VirtualAlloc(kReservedBytes);
        if (!pages)
            throw std::bad_alloc();
        const auto start = (reinterpret_cast<uintptr_t>(pages) + kBlockBytes - 1) & ~(kBlockBytes - 1);
        m_last = ::new (reinterpret_cast<void*>(start)) Header{this, pages, m_last};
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

void CNodeArena::Drop()
{
    if (DropKeeping())
        Destroy();
}

bool CNodeArena::DropKeeping()
{
    return m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1;
}
