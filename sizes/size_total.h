#pragma once
// Space that a set of files occupies: each file rounded up to whole clusters.
#include <atomic>
#include <cstdint>

// size rounded up to whole clusters of mask + 1 bytes; a mask of nothing leaves the size exact.
constexpr uint64_t RoundedToClusters(uint64_t size, uint64_t mask) { return (size + mask) & ~mask; }

// A running sum of bytes: only one thread adds to it, so a load and a store suffice; other
// threads read the word whole.
class CAllocatedBytes {
public:
    CAllocatedBytes() = default;
    CAllocatedBytes(const CAllocatedBytes& other) : m_bytes(other.Get()) {}
    CAllocatedBytes& operator=(const CAllocatedBytes& other)
    {
        m_bytes.store(other.Get(), std::memory_order_relaxed);
        return *this;
    }
    uint64_t Get() const { return m_bytes.load(std::memory_order_relaxed); }
    void Add(uint64_t bytes) { m_bytes.store(Get() + bytes, std::memory_order_relaxed); }
    void Clear() { m_bytes.store(0, std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_bytes{0};
};

// A total that keeps its own cluster size.
class CSizeTotal {
public:
    void Clear()
    {
        m_clusterMask = 0;
        m_allocated.Clear();
    }
    // The cluster size is a power of two; 0 keeps the mask as it is.
    void SetClusterSize(uint64_t clusterBytes)
    {
        if (clusterBytes != 0)
            m_clusterMask = clusterBytes - 1;
    }
    void AddFile(uint64_t size) { m_allocated.Add(RoundedToClusters(size, m_clusterMask)); }
    void AddTotal(const CSizeTotal& other) { m_allocated.Add(other.GetAllocatedBytes()); }
    uint64_t GetAllocatedBytes() const { return m_allocated.Get(); }
    uint64_t GetClusterMask() const { return m_clusterMask; }

private:
    uint64_t m_clusterMask = 0;
    CAllocatedBytes m_allocated;
};
