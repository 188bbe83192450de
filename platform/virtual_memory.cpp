/*
 * Hands out anonymous private mappings that bypass the heap, and tunes when glibc's own heap
 * returns memory to the system.
 */
#include "platform/virtual_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <mutex>

namespace platform {

void* VirtualAlloc(std::size_t bytes)
{
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void VirtualFree(void* pages, std::size_t bytes)
{
    if (pages)
        munmap(pages, bytes);
}

void VirtualDecommit(void* pages, std::size_t bytes)
{
    // madvise needs pages to start on a page boundary and rounds the length up, so a bytes that
    // ends inside a page drops the rest of that page too.
    if (pages)
        madvise(pages, bytes, MADV_DONTNEED);
}

void KeepLargeBlocksWithTheSystem()
{
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
}

void GiveBackFreeHeapPages()
{
    malloc_trim(0);
}

}  // namespace platform
