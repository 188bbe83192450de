#pragma once
// LZSS match finding over a sliding window: hash chains, parsed either lazily or by the
// cheapest path through each chunk's matches under a bit-price model; tokens go to a BlockWriter.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archiver/core/block_writer.h"
#include "archiver/core/lh_encoder.h"

namespace lha {

struct MatchFinder {
    MethodParams params;
    MatchTuning tuning;
    BlockWriter* writer;

    int wsize, wmask, maxDist, bufSize;
    std::vector<uint8_t> buf;
    // Chains link positions of equal 4-byte hashes; head3 keeps the latest position of each
    // 3-byte hash, for the short near matches the chains leave out.
    std::vector<int32_t> head, prev, head3;
    int cand3 = -1;
    int end = 0, pos = 0;

    // Lazy matching: the match found at pos - 1, waiting for a look at pos.
    bool matchAvailable = false;
    int prevLen = 0, prevDist = 0;

    // Cheapest-path parse: the matches found at each position of the chunk (longer and longer),
    // the cheapest cost from each position to the chunk's end and the step that gives it.
    struct Found {
        uint16_t len;
        uint16_t dist;
    };
    int chunk = 0;
    std::vector<Found> found;
    std::vector<uint32_t> foundAt, cost;
    std::vector<uint16_t> pathLen, pathDist;
    // Prices in sixteenths of a bit: literal and length symbols, position slots with extra bits.
    std::array<uint32_t, kNC> symPrice{};
    std::array<uint32_t, kMaxNP> slotPrice{};
    bool havePrices = false;

    MatchFinder(const MethodParams& p, MatchTuning t, BlockWriter* w);

    void Reset();
    // Takes the next bytes and parses what has enough lookahead.
    void Write(const uint8_t* data, std::size_t size);
    // Parses the rest, the pending lazy literal included.
    void Finish();

    // The inline ones are used and defined in match_finder.cpp only; inline keeps them inlined there.
    inline uint32_t HashAt(int p) const;
    inline int InsertAt(int p);
    static inline int MatchLength(const uint8_t* a, const uint8_t* b, int limit);
    inline int LongestMatch(int cand, int limit, int* outDist) const;
    inline int NearShortMatch(int p, int limit, int* len) const;
    inline void Process(bool finishing);
    inline void ProcessLazy(bool finishing);
    inline void ProcessOptimal(bool finishing);
    inline int FindMatches(int p, int cand, int limit);
    static uint32_t Price(double bits) { return static_cast<uint32_t>(std::clamp(bits, 1.0, 18.0) * 16 + 0.5); }
    inline void SetPrices(const uint32_t* cf, const uint32_t* pf);
    inline void GuessPrices(int n);
    inline void CheapestPath(int n);
    inline void CountPath(int n, std::array<uint32_t, kNC>& cf, std::array<uint32_t, kMaxNP>& pf) const;
    inline void ParseChunk(int n);
    inline void Slide();
};

}  // namespace lha
