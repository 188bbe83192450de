#include "sizes/node_arena.h"

#include <new>

#include "platform/virtual_memory.h"

CNodeArena* CNodeArena::Make()
{
    return new CNodeArena;
}

CNodeArena::~CNodeArena()
{
    for (char* block : m_blocks)
        platform::VirtualFree(block, kBlockBytes);
}

void* CNodeArena::Allocate(std::size_t bytes)
{
    bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (bytes > kBlockBytes)
        throw std::bad_alloc();
    if (m_used + bytes > kBlockBytes) {
        char* block = static_cast<char*>(platform::VirtualAlloc(kBlockBytes));
        if (!block)
            throw std::bad_alloc();
        m_blocks.push_back(block);
        m_used = 0;
    }
    void* room = m_blocks.back() + m_used;
    m_used += bytes;
    m_holders.fetch_add(1, std::memory_order_relaxed);
    return room;
}

void CNodeArena::Drop()
{
    if (m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}
