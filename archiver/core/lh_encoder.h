#pragma once
// Streaming -lh5-/-lh6-/-lh7- encoder: LZSS with hash chains, parsed either lazily or by the
// cheapest path through each chunk's matches under a bit-price model, then static Huffman blocks.
// Memory is fixed by the method's window and the chunk (a few megabytes at most).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archiver/core/lh_method.h"

namespace lha {

struct MatchTuning {
    // Cheapest-path parse instead of lazy matching: about 1.2% smaller -lh7- output of a mixed
    // corpus at 2.3 times the time (hash chains searched at every position), so not the default.
    bool optimal = false;
    int chunk = 32768;    // positions parsed at once by the cheapest-path parse
    int optimalChain = 24;   // candidates looked at per position by the cheapest-path parse
    int optimalNice = 48;    // a match this long is taken whole, without searching inside it
    int maxChain = 192;   // candidates looked at per position
    int goodLength = 12;  // with a previous match this long, look at a quarter of the chain
    int lazyLength = 24;  // with a previous match this long, skip the lazy search
    int niceLength = 128; // a match this long ends the search
    int tooFar = 4096;    // a 3-byte match farther than this costs more than three literals
    int blockTokens = 32768;  // tokens buffered before they are cut into Huffman blocks (at most 65535)
    int splitUnit = 4096;     // blocks are cut at multiples of this many tokens (0: one block per buffer)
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
