/*
 * Probes linearly from a hashed slot in a power-of-two table, which grows before it passes three
 * quarters full, so every probe meets a match or an empty slot.
 */
#include "sizes/hard_link_set.h"

namespace {

std::size_t Hash(uint64_t device, uint64_t inode)
{
    uint64_t h = inode * 0x9E3779B97F4A7C15ull ^ (device + 0x632BE59BD9B4E019ull);
    h ^= h >> 29;
    return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull);
}

}  // namespace

bool CHardLinkSet::Insert(uint64_t device, uint64_t inode)
{
    if (inode == 0)
        return true;  // nothing to tell apart
    // An empty table grows to 64 slots here first; with 48 stored, 49 * 4 > 64 * 3 doubles it.
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        Grow();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Hash(device, inode) & mask;; i = (i + 1) & mask) {
        Key& k = m_slots[i];
        if (k.inode == 0) {
            k = {device, inode};
            ++m_count;
            return true;
        }
        if (k.inode == inode && k.device == device)
            return false;
    }
}

void CHardLinkSet::Grow()
{
    std::vector<Key> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 64 : old.size() * 2, Key{0, 0});
    m_count = 0;
    for (const Key& k : old)
        if (k.inode != 0)
            Insert(k.device, k.inode);
}
