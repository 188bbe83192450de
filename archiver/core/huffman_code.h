#pragma once
// Length-limited Huffman code lengths and their canonical codes, as the LHA block tables need.
#include <cstdint>
#include <span>

namespace lha {

constexpr int kMaxCodeLength = 16;

// Fills lengths[i] (0 for unused symbols) for the given frequencies so that no code is longer
// than kMaxCodeLength and the code is complete. With one used symbol its length is 0 (the
// tables' single-symbol form); returns the number of used symbols.
int BuildCodeLengths(std::span<const uint32_t> freq, std::span<uint8_t> lengths);

// Canonical codes from the lengths: ordered by (length, symbol), each next code one more.
void BuildCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);

}  // namespace lha
