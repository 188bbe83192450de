#pragma once
// Space that a set of files occupies: each file rounded up to whole clusters.
#include <atomic>
#include <cstdint>

class CSizeTotal {
public:
    CSizeTotal() = default;
    CSizeTotal(const CSizeTotal& other)
        : m_clusterMask(other.m_clusterMask), m_allocatedBytes(other.GetAllocatedBytes())
    {
    }
    CSizeTotal& operator=(const CSizeTotal& other)
    {
        m_clusterMask = other.m_clusterMask;
        m_allocatedBytes.store(other.GetAllocatedBytes(), std::memory_order_relaxed);
        return *this;
    }

    void Clear()
    {
        m_clusterMask = 0;
        m_allocatedBytes.store(0, std::memory_order_relaxed);
    }
    // The cluster size is a power of two; 0 keeps the mask as it is.
    void SetClusterSize(uint64_t clusterBytes)
    {
        if (clusterBytes != 0)
            m_clusterMask = clusterBytes - 1;
    }
    void AddFile(uint64_t size) { Add((size + m_clusterMask) & ~m_clusterMask); }
    void AddTotal(const CSizeTotal& other) { Add(other.GetAllocatedBytes()); }
    uint64_t GetAllocatedBytes() const { return m_allocatedBytes.load(std::memory_order_relaxed); }
    uint64_t GetClusterMask() const { return m_clusterMask; }

private:
    // Only one thread writes a total, so a load and a store suffice; other threads read the
    // word whole.
    void Add(uint64_t bytes)
    {
        m_allocatedBytes.store(m_allocatedBytes.load(std::memory_order_relaxed) + bytes,
                               std::memory_order_relaxed);
    }

    uint64_t m_clusterMask = 0;
    std::atomic<uint64_t> m_allocatedBytes{0};
};
