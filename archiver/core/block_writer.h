#pragma once
// Static Huffman blocks of LZSS tokens: each block's C, T and P tables and the tokens' codes,
// the member's last block shaped so that no code starts too near its end. Buffered tokens are
// cut into blocks where the statistics change enough to pay for another set of tables.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archiver/core/lh_method.h"

namespace lha {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr int kNC = 256 + kMaxMatch - kMinMatch + 1;  // 510 literal and length symbols
constexpr int kMaxNP = 17;  // position symbols of the widest window (lh7); lh5 has 14, lh6 16

struct BlockWriter {
    MethodParams params;
    std::vector<uint8_t>* out;

    int blockTokens;  // tokens buffered before blocks are cut (at most 65535, a block's most)
    int splitUnit;    // blocks are cut at multiples of this many buffered tokens
    std::vector<uint16_t> syms, dists;
    int ntok = 0, ndist = 0;
    // Symbol counts of the buffered tokens before each split unit, C then P symbols.
    std::vector<uint32_t> unitCounts;
    // Code lengths of the block written last, to find where its final codes start.
    std::array<uint8_t, kNC> cLen{};
    std::array<uint8_t, kMaxNP> pLen{};

    uint64_t acc = 0;
    int bits = 0;
    uint64_t written = 0;
    uint64_t blockInput = 0, encodedInput = 0;

    BlockWriter(const MethodParams& p, int tokens, int unit, std::vector<uint8_t>* o);

    void Reset();

    // A full block is written only when the next token arrives, so the last block is always
    // still open at Finish, where its end can be shaped.
    void EmitLiteral(uint8_t c)
    {
        if (ntok == blockTokens)
            FlushFull();
        syms[ntok++] = c;
        ++blockInput;
    }

    void EmitMatch(int len, int dist)
    {
        if (ntok == blockTokens)
            FlushFull();
        syms[ntok++] = static_cast<uint16_t>(256 + len - kMinMatch);
        dists[ndist++] = static_cast<uint16_t>(dist - 1);
        blockInput += len;
    }

    // Writes the tokens still open and pads the last byte with zero bits.
    void Finish();

    // The inline ones are used and defined in block_writer.cpp only; inline keeps them inlined there.
    inline void Put(uint32_t value, int n);
    inline void FlushBits();
    uint64_t BitPosition() const { return written * 8 + static_cast<uint64_t>(bits); }
    inline bool TailIsSafe(int end) const;
    void FlushBlock();
    void FlushFull();
    inline int CutBlocks(int* ends);
    inline double EstimateBits(int fromUnit, int toUnit) const;
    inline void WriteLeading(int cuts, const int* ends);
    inline void PutLength(int len);
    inline void PutLengthTable(const uint8_t* len, int count, int nbit, bool tSkip);
    inline void EncodeBlock(int begin, int end, int firstDist);
    inline void PutCTable(const std::array<uint8_t, kNC>& cLen);
};

}  // namespace lha
