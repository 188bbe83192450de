#pragma once
// Streaming -lh5-/-lh6-/-lh7- encoder: LZSS with hash chains and lazy matching, then static
// Huffman blocks. Memory is fixed by the method's window (well under a megabyte).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archiver/core/lh_method.h"

namespace lha {

struct MatchTuning {
    int maxChain = 128;   // candidates looked at per position
    int goodLength = 8;   // with a previous match this long, look at a quarter of the chain
    int lazyLength = 16;  // with a previous match this long, skip the lazy search
    int niceLength = 128; // a match this long ends the search
    int tooFar = 4096;    // a 3-byte match farther than this costs more than three literals
    int blockTokens = 32768;  // tokens per Huffman block (at most 65535)
};

class LhEncoder {
public:
    explicit LhEncoder(Method method, MatchTuning tuning = {});
    ~LhEncoder();
    LhEncoder(const LhEncoder&) = delete;
    LhEncoder& operator=(const LhEncoder&) = delete;

    // Starts a new member: empty history, empty output.
    void Reset();
    // Feeds the next bytes of the member.
    void Write(const uint8_t* data, std::size_t size);
    // Ends the member: encodes what is left and pads the last byte with zero bits.
    void Finish();

    // Complete output bytes so far; the caller takes them and clears the vector.
    std::vector<uint8_t>& Output() { return m_out; }
    // All output bytes produced since Reset (taken or not).
    uint64_t OutputSize() const;
    // Input bytes that the output so far stands for (the blocks already encoded).
    uint64_t EncodedInput() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<uint8_t> m_out;
};

}  // namespace lha
