#include "archiver/core/huffman_code.h"

#include <algorithm>
#include <array>
#include <vector>

namespace lha {
namespace {

// Ordinary Huffman depths by the two-queue method over symbols sorted by frequency.
// Returns the deepest length.
int HuffmanDepths(const std::vector<uint32_t>& sortedFreq, std::vector<int>& depth)
{
    const int n = static_cast<int>(sortedFreq.size());
    // Nodes 0..n-1 are leaves, n..2n-2 internal ones.
    std::vector<uint64_t> weight(2 * n - 1);
    std::vector<int> parent(2 * n - 1, -1);
    for (int i = 0; i < n; ++i)
        weight[i] = sortedFreq[i];
    int leaf = 0, inner = n, next = n;
    auto takeSmallest = [&]() {
        if (leaf < n && (inner >= next || weight[leaf] <= weight[inner]))
            return leaf++;
        return inner++;
    };
    while (next < 2 * n - 1) {
        int a = takeSmallest();
        int b = takeSmallest();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = next;
        ++next;
    }
    std::vector<int> nodeDepth(2 * n - 1, 0);
    int deepest = 0;
    for (int i = 2 * n - 3; i >= 0; --i) {
        nodeDepth[i] = nodeDepth[parent[i]] + 1;
        if (i < n)
            deepest = std::max(deepest, nodeDepth[i]);
    }
    depth.assign(nodeDepth.begin(), nodeDepth.begin() + n);
    return deepest;
}

}  // namespace

int BuildCodeLengths(std::span<const uint32_t> freq, std::span<uint8_t> lengths)
{
    std::fill(lengths.begin(), lengths.end(), 0);
    std::vector<int> used;
    for (int i = 0; i < static_cast<int>(freq.size()); ++i)
        if (freq[i] != 0)
            used.push_back(i);
    if (used.size() <= 1)
        return static_cast<int>(used.size());

    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return freq[a] < freq[b]; });
    std::vector<uint32_t> f(used.size());
    for (std::size_t i = 0; i < used.size(); ++i)
        f[i] = freq[used[i]];
    std::vector<int> depth;
    // Too deep: flatten the frequencies and try again. Equal frequencies give depth 9 at most
    // for 510 symbols, so this ends. Halving keeps the order, so the symbols stay sorted.
    while (HuffmanDepths(f, depth) > kMaxCodeLength)
        for (auto& v : f)
            v = (v + 1) / 2;
    for (std::size_t i = 0; i < used.size(); ++i)
        lengths[used[i]] = static_cast<uint8_t>(depth[i]);
    return static_cast<int>(used.size());
}

void BuildCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes)
{
    std::array<int, kMaxCodeLength + 2> count{};
    for (uint8_t len : lengths)
        ++count[len];
    count[0] = 0;
    std::array<uint32_t, kMaxCodeLength + 2> next{};
    uint32_t code = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    for (std::size_t s = 0; s < lengths.size(); ++s)
        codes[s] = lengths[s] ? static_cast<uint16_t>(next[lengths[s]]++) : 0;
}

}  // namespace lha
