#include "archiver/core/lh_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "archiver/core/huffman_code.h"

namespace lha {
namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr int kNC = 256 + kMaxMatch - kMinMatch + 1;  // 510 literal and length symbols
constexpr int kNT = 19;     // symbols of the T alphabet, which codes the C table's lengths
constexpr int kTBit = 5;    // width of the T table's count and single-symbol fields
constexpr int kCBit = 9;    // width of the C table's count and single-symbol fields
constexpr int kMaxNP = 17;  // position symbols of the widest window (lh7); lh5 has 14, lh6 16
// Enough lookahead for a full match at the current and at the next (lazy) position.
constexpr int kMinLookahead = kMaxMatch + kMinMatch + 1;
constexpr int kHashBits = 16;
constexpr int kHash3Bits = 14;

}  // namespace

struct LhEncoder::Impl {
    MethodParams params;
    MatchTuning tuning;
    std::vector<uint8_t>* out;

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

    int blockTokens;
    std::vector<uint16_t> syms, dists;
    int ntok = 0, ndist = 0;
    // Code lengths of the block written last, to find where its final codes start.
    std::array<uint8_t, kNC> cLen{};
    std::array<uint8_t, kMaxNP> pLen{};

    uint64_t acc = 0;
    int bits = 0;
    uint64_t written = 0;
    uint64_t blockInput = 0, encodedInput = 0;

    Impl(Method m, MatchTuning t, std::vector<uint8_t>* o) : params(ParamsOf(m)), tuning(t), out(o)
    {
        wsize = 1 << params.dicBits;
        wmask = wsize - 1;
        // A chain entry farther than this may have been overwritten in prev[].
        maxDist = wsize - 1;
        if (tuning.optimal) {
            chunk = std::clamp(tuning.chunk, 1024, 65535);
            foundAt.resize(chunk + 1);
            cost.resize(chunk + 1);
            pathLen.resize(chunk);
            pathDist.resize(chunk);
            found.reserve(chunk * 2);
        }
        // Room for a window of history, a chunk and a match beyond it, before sliding.
        bufSize = 2 * wsize + chunk + 2 * kMaxMatch;
        buf.assign(bufSize + 16, 0);  // slack for the word-wide match compare
        head.assign(1 << kHashBits, -1);
        head3.assign(1 << kHash3Bits, -1);
        prev.assign(wsize, -1);
        blockTokens = std::clamp(tuning.blockTokens, 1, 65535);
        syms.resize(blockTokens);
        dists.resize(blockTokens);
    }

    void Reset()
    {
        end = pos = 0;
        matchAvailable = false;
        prevLen = prevDist = 0;
        std::fill(head.begin(), head.end(), -1);
        std::fill(head3.begin(), head3.end(), -1);
        ntok = ndist = 0;
        acc = 0;
        bits = 0;
        written = 0;
        blockInput = encodedInput = 0;
        havePrices = false;
    }

    // ---- bits ----
    void Put(uint32_t value, int n)
    {
        acc = (acc << n) | value;
        bits += n;
        if (bits >= 32) {
            bits -= 32;
            uint32_t w = static_cast<uint32_t>(acc >> bits);
            uint8_t b[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
            out->insert(out->end(), b, b + 4);
            written += 4;
        }
    }

    void FlushBits()
    {
        while (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<uint8_t>(acc >> bits));
            ++written;
        }
        if (bits > 0) {
            out->push_back(static_cast<uint8_t>(acc << (8 - bits)));  // zero padding
            ++written;
            bits = 0;
        }
    }

    // ---- LZSS ----
    // Reads one byte past a 3-byte tail: the buffer's slack, and such a hash only finds less.
    uint32_t HashAt(int p) const
    {
        uint32_t v;
        std::memcpy(&v, buf.data() + p, 4);
        return (v * 0x9E3779B1u) >> (32 - kHashBits);
    }

    int InsertAt(int p)
    {
        const uint32_t h3 = ((buf[p] | (buf[p + 1] << 8) | (buf[p + 2] << 16)) * 0x9E3779B1u) >> (32 - kHash3Bits);
        cand3 = head3[h3];
        head3[h3] = p;
        uint32_t h = HashAt(p);
        int cand = head[h];
        prev[p & wmask] = cand;
        head[h] = p;
        return cand;
    }

    static int MatchLength(const uint8_t* a, const uint8_t* b, int limit)
    {
        int n = 0;
        while (n + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y)
                return n + (std::countr_zero(x ^ y) >> 3);
            n += 8;
        }
        while (n < limit && a[n] == b[n])
            ++n;
        return n;
    }

    // Longest match at pos longer than prevLen (and than 2); 0 when there is none.
    int LongestMatch(int cand, int limit, int* outDist) const
    {
        int chain = tuning.maxChain;
        if (prevLen >= tuning.goodLength)
            chain >>= 2;
        int best = std::max(prevLen, kMinMatch - 1);
        if (best >= limit)
            return 0;
        int bestDist = 0;
        const int nice = std::min(tuning.niceLength, limit);
        const int minPos = pos - maxDist;
        const uint8_t* scan = buf.data() + pos;
        while (cand >= minPos && cand >= 0 && chain-- > 0) {
            const uint8_t* m = buf.data() + cand;
            if (m[best] == scan[best] && m[0] == scan[0] && m[1] == scan[1]) {
                int len = MatchLength(m, scan, limit);
                if (len > best) {
                    best = len;
                    bestDist = pos - cand;
                    if (len >= nice)
                        break;
                }
            }
            int next = prev[cand & wmask];
            if (next >= cand)
                break;
            cand = next;
        }
        if (bestDist == 0 && best < kMinMatch)
            bestDist = NearShortMatch(pos, limit, &best);
        if (bestDist == 0)
            return 0;
        *outDist = bestDist;
        return best;
    }

    // The 3-byte table's candidate when it is near enough to pay; its distance, or 0.
    int NearShortMatch(int p, int limit, int* len) const
    {
        const int c = cand3;
        if (c < 0 || c >= p || p - c > std::min(tuning.tooFar, maxDist))
            return 0;
        const uint8_t* m = buf.data() + c;
        const uint8_t* scan = buf.data() + p;
        if (m[0] != scan[0] || m[1] != scan[1] || m[2] != scan[2])
            return 0;
        *len = MatchLength(m, scan, limit);
        return p - c;
    }

    // A full block is written only when the next token arrives, so the last block is always
    // still open at Finish, where its end can be shaped.
    void EmitLiteral(uint8_t c)
    {
        if (ntok == blockTokens)
            FlushBlock();
        syms[ntok++] = c;
        ++blockInput;
    }

    void EmitMatch(int len, int dist)
    {
        if (ntok == blockTokens)
            FlushBlock();
        syms[ntok++] = static_cast<uint16_t>(256 + len - kMinMatch);
        dists[ndist++] = static_cast<uint16_t>(dist - 1);
        blockInput += len;
    }

    void Process(bool finishing)
    {
        if (tuning.optimal)
            ProcessOptimal(finishing);
        else
            ProcessLazy(finishing);
    }

    void ProcessLazy(bool finishing)
    {
        for (;;) {
            const int avail = end - pos;
            if (avail == 0 || (!finishing && avail < kMinLookahead))
                break;
            int curLen = 0, curDist = 0;
            if (avail >= kMinMatch) {
                int cand = InsertAt(pos);
                if (!(matchAvailable && prevLen >= tuning.lazyLength)) {
                    curLen = LongestMatch(cand, std::min(kMaxMatch, avail), &curDist);
                    if (curLen == kMinMatch && curDist > tuning.tooFar)
                        curLen = 0;
                }
            }
            if (matchAvailable && prevLen >= kMinMatch && curLen <= prevLen) {
                EmitMatch(prevLen, prevDist);
                const int stop = pos - 1 + prevLen;
                for (int p = pos + 1; p < stop; ++p)
                    if (end - p >= kMinMatch)
                        InsertAt(p);
                pos = stop;
                matchAvailable = false;
                prevLen = 0;
            } else {
                if (matchAvailable)
                    EmitLiteral(buf[pos - 1]);
                matchAvailable = true;
                prevLen = curLen;
                prevDist = curDist;
                ++pos;
            }
        }
    }

    // ---- cheapest-path parse ----
    void ProcessOptimal(bool finishing)
    {
        for (;;) {
            const int avail = end - pos;
            if (avail == 0 || (!finishing && avail < chunk + kMaxMatch))
                break;
            ParseChunk(std::min(avail, chunk));
        }
    }

    // Records at `found` every match at p longer than all nearer ones; returns the longest (2: none).
    int FindMatches(int p, int cand, int limit)
    {
        int chain = tuning.optimalChain;
        int best = kMinMatch - 1;
        const int nice = std::min(tuning.optimalNice, limit);
        const int minPos = p - maxDist;
        const uint8_t* scan = buf.data() + p;
        while (cand >= minPos && cand >= 0 && chain-- > 0) {
            const uint8_t* m = buf.data() + cand;
            if (m[best] == scan[best] && m[0] == scan[0] && m[1] == scan[1]) {
                const int len = MatchLength(m, scan, limit);
                if (len > best) {
                    best = len;
                    found.push_back({uint16_t(len), uint16_t(p - cand)});
                    if (len >= nice)
                        break;
                }
            }
            const int next = prev[cand & wmask];
            if (next >= cand)
                break;
            cand = next;
        }
        if (best < kMinMatch) {
            int len = 0;
            if (const int d = NearShortMatch(p, limit, &len)) {
                best = len;
                found.push_back({uint16_t(len), uint16_t(d)});
            }
        }
        return best;
    }

    static uint32_t Price(double bits) { return static_cast<uint32_t>(std::clamp(bits, 1.0, 18.0) * 16 + 0.5); }

    // Prices from symbol counts, with a little weight on the unseen so they stay possible.
    void SetPrices(const uint32_t* cf, const uint32_t* pf)
    {
        double ct = 0, pt = 0;
        for (int i = 0; i < kNC; ++i)
            ct += cf[i];
        for (int i = 0; i < params.np; ++i)
            pt += pf[i];
        for (int i = 0; i < kNC; ++i)
            symPrice[i] = Price(std::log2((ct + 1) / (cf[i] + 0.25)));
        for (int i = 0; i < params.np; ++i)
            slotPrice[i] = Price(std::log2((pt + 1) / (pf[i] + 0.25))) + 16 * std::max(i - 1, 0);
        for (int i = params.np; i < kMaxNP; ++i)
            slotPrice[i] = 16 * 40;
    }

    // Before anything is known: literals by their share of the chunk, short matches cheap.
    void GuessPrices(int n)
    {
        std::array<uint32_t, 256> hist{};
        for (int i = 0; i < n; ++i)
            ++hist[buf[pos + i]];
        for (int c = 0; c < 256; ++c)
            symPrice[c] = Price(std::log2((n + 1.0) / (hist[c] + 0.25)) + 1);
        for (int l = kMinMatch; l <= kMaxMatch; ++l)
            symPrice[256 + l - kMinMatch] = Price(4 + 2 * std::log2(l - 2.0));
        for (int i = 0; i < params.np; ++i)
            slotPrice[i] = Price(3.5) + 16 * std::max(i - 1, 0);
    }

    void CheapestPath(int n)
    {
        const int nice = tuning.optimalNice;
        const uint8_t* text = buf.data() + pos;
        cost[n] = 0;
        for (int i = n - 1; i >= 0; --i) {
            uint32_t best = symPrice[text[i]] + cost[i + 1];
            int bestLen = 0, bestDist = 0;
            int l = kMinMatch;
            for (uint32_t k = foundAt[i]; k < foundAt[i + 1]; ++k) {
                const Found f = found[k];
                const uint32_t distPrice = slotPrice[std::bit_width(unsigned(f.dist - 1))];
                if (f.len >= nice)
                    l = f.len;  // long ones whole: their shorter forms hardly ever pay
                for (; l <= f.len; ++l) {
                    const uint32_t c = symPrice[256 + l - kMinMatch] + distPrice + cost[i + l];
                    if (c < best) {
                        best = c;
                        bestLen = l;
                        bestDist = f.dist;
                    }
                }
            }
            cost[i] = best;
            pathLen[i] = static_cast<uint16_t>(bestLen);
            pathDist[i] = static_cast<uint16_t>(bestDist);
        }
    }

    void CountPath(int n, std::array<uint32_t, kNC>& cf, std::array<uint32_t, kMaxNP>& pf) const
    {
        cf.fill(0);
        pf.fill(0);
        for (int i = 0; i < n;) {
            if (pathLen[i] == 0) {
                ++cf[buf[pos + i]];
                ++i;
            } else {
                ++cf[256 + pathLen[i] - kMinMatch];
                ++pf[std::bit_width(unsigned(pathDist[i] - 1))];
                i += pathLen[i];
            }
        }
    }

    void ParseChunk(int n)
    {
        found.clear();
        int skip = 0;
        for (int i = 0; i < n; ++i) {
            foundAt[i] = static_cast<uint32_t>(found.size());
            const int p = pos + i;
            if (end - p < kMinMatch)
                continue;
            const int cand = InsertAt(p);
            if (skip > 0) {
                --skip;
                continue;
            }
            const int limit = std::min(kMaxMatch, n - i);
            if (limit < kMinMatch)
                continue;
            const int best = FindMatches(p, cand, limit);
            if (best >= tuning.optimalNice)
                skip = best - 1;
        }
        foundAt[n] = static_cast<uint32_t>(found.size());

        std::array<uint32_t, kNC> cf;
        std::array<uint32_t, kMaxNP> pf;
        if (!havePrices) {
            // The first chunk: parse by a guess, then again by what that parse used.
            GuessPrices(n);
            CheapestPath(n);
            CountPath(n, cf, pf);
            SetPrices(cf.data(), pf.data());
            havePrices = true;
        }
        CheapestPath(n);
        CountPath(n, cf, pf);
        for (int i = 0; i < n;) {
            if (pathLen[i] == 0) {
                EmitLiteral(buf[pos + i]);
                ++i;
            } else {
                EmitMatch(pathLen[i], pathDist[i]);
                i += pathLen[i];
            }
        }
        pos += n;
        // The next chunk is priced by this one.
        SetPrices(cf.data(), pf.data());
    }

    void Slide()
    {
        // Keep at least a window of history; whole windows, so prev[] stays indexed alike.
        const int shift = (pos - wsize) / wsize * wsize;
        std::memmove(buf.data(), buf.data() + shift, end - shift);
        end -= shift;
        pos -= shift;
        for (auto& v : head)
            v = v >= shift ? v - shift : -1;
        for (auto& v : prev)
            v = v >= shift ? v - shift : -1;
        for (auto& v : head3)
            v = v >= shift ? v - shift : -1;
    }

    void Write(const uint8_t* data, std::size_t size)
    {
        while (size > 0) {
            if (end == bufSize)
                Slide();
            std::size_t k = std::min<std::size_t>(size, bufSize - end);
            std::memcpy(buf.data() + end, data, k);
            end += static_cast<int>(k);
            data += k;
            size -= k;
            Process(false);
        }
    }

    void Finish()
    {
        Process(true);
        if (matchAvailable) {
            EmitLiteral(buf[pos - 1]);
            matchAvailable = false;
        }
        if (ntok > 1) {
            // Table-driven decoders look as far ahead of a code's start as the table's longest
            // code, and some refuse to look past the member's data even when the code itself
            // fits. When the last block would end that close to its last codes, the final
            // token goes into a block of its own, where single-symbol tables give it codes of
            // no bits at all.
            const std::size_t outAt = out->size();
            const uint64_t savedAcc = acc, savedWritten = written;
            const int savedBits = bits;
            EncodeBlock(0, ntok, 0);
            if (!TailIsSafe(ntok)) {
                out->resize(outAt);
                acc = savedAcc;
                bits = savedBits;
                written = savedWritten;
                const int lastDist = syms[ntok - 1] >= 256 ? ndist - 1 : ndist;
                EncodeBlock(0, ntok - 1, 0);
                EncodeBlock(ntok - 1, ntok, lastDist);
            }
            ntok = ndist = 0;
            encodedInput += blockInput;
            blockInput = 0;
        } else if (ntok == 1) {
            FlushBlock();
        }
        FlushBits();
    }

    uint64_t BitPosition() const { return written * 8 + static_cast<uint64_t>(bits); }

    // Whether every code in the block just written (tokens before `end`) starts at least its
    // table's longest code length before the end of the last byte.
    bool TailIsSafe(int end) const
    {
        const uint64_t cAhead = *std::max_element(cLen.begin(), cLen.end());
        const uint64_t pAhead = *std::max_element(pLen.begin(), pLen.end());
        const uint64_t stop = (BitPosition() + 7) / 8 * 8;
        uint64_t at = BitPosition();
        int d = ndist;
        for (int i = end - 1; i >= 0 && stop - at < kMaxCodeLength; --i) {
            const int s = syms[i];
            int pBits = 0, pCode = 0;
            if (s >= 256) {
                const int k = std::bit_width(unsigned(dists[--d]));
                pCode = pLen[k];
                pBits = pCode + std::max(k - 1, 0);
            }
            const uint64_t pAt = at - static_cast<uint64_t>(pBits);
            const uint64_t cAt = pAt - cLen[s];
            if ((pCode > 0 && stop - pAt < pAhead) || (cLen[s] > 0 && stop - cAt < cAhead))
                return false;
            at = cAt;
        }
        return true;
    }

    void FlushBlock()
    {
        EncodeBlock(0, ntok, 0);
        ntok = ndist = 0;
        encodedInput += blockInput;
        blockInput = 0;
    }

    // ---- Huffman blocks ----
    void PutLength(int len)
    {
        if (len <= 6)
            Put(len, 3);
        else
            Put((1u << (len - 3)) - 2, len - 3);  // 111, then len-7 ones, then a zero
    }

    // T and P tables in their normal form; the T table has the skip after its third length.
    void PutLengthTable(const uint8_t* len, int count, int nbit, bool tSkip)
    {
        int n = count;
        while (n > 0 && len[n - 1] == 0)
            --n;
        Put(n, nbit);
        for (int i = 0; i < n; ++i) {
            PutLength(len[i]);
            if (tSkip && i == 2) {
                int c = 0;
                while (c < 3 && i + 1 + c < n && len[i + 1 + c] == 0)
                    ++c;
                Put(c, 2);
                i += c;
            }
        }
    }

    // Writes tokens [begin, end) as one block; firstDist indexes the first token's distance.
    void EncodeBlock(int begin, int end, int firstDist)
    {
        std::array<uint32_t, kNC> cfreq{};
        std::array<uint32_t, kMaxNP> pfreq{};
        for (int i = begin, d = firstDist; i < end; ++i) {
            ++cfreq[syms[i]];
            if (syms[i] >= 256)
                ++pfreq[std::bit_width(unsigned(dists[d++]))];
        }
        std::array<uint16_t, kNC> cCode;
        std::array<uint16_t, kMaxNP> pCode{};
        pLen.fill(0);
        const int cUsed = BuildCodeLengths(cfreq, cLen);
        const int pUsed = BuildCodeLengths(std::span(pfreq.data(), params.np), std::span(pLen.data(), params.np));

        Put(end - begin, 16);
        if (cUsed == 1) {
            // One symbol all block long: T and C in their single-symbol forms, tokens cost nothing.
            int sym = static_cast<int>(std::find_if(cfreq.begin(), cfreq.end(), [](uint32_t f) { return f != 0; }) - cfreq.begin());
            Put(0, kTBit);
            Put(0, kTBit);
            Put(0, kCBit);
            Put(sym, kCBit);
        } else {
            PutCTable(cLen);
        }
        BuildCanonicalCodes(cLen, cCode);

        if (pUsed <= 1) {
            int sym = 0;
            for (int i = 0; i < params.np; ++i)
                if (pfreq[i])
                    sym = i;
            Put(0, params.pbit);
            Put(sym, params.pbit);
        } else {
            PutLengthTable(pLen.data(), params.np, params.pbit, false);
        }
        BuildCanonicalCodes(std::span(pLen.data(), params.np), std::span(pCode.data(), params.np));

        for (int i = begin, d = firstDist; i < end; ++i) {
            const int s = syms[i];
            Put(cCode[s], cLen[s]);
            if (s >= 256) {
                const uint32_t v = dists[d++];
                const int k = std::bit_width(v);
                if (k > 1)
                    Put((pCode[k] << (k - 1)) | (v ^ (1u << (k - 1))), pLen[k] + k - 1);
                else
                    Put(pCode[k], pLen[k]);
            }
        }
    }

    void PutCTable(const std::array<uint8_t, kNC>& cLen)
    {
        struct Item {
            uint8_t sym;
            uint8_t extraBits;
            uint16_t extra;
        };
        std::array<Item, kNC + 1> items;
        int nItems = 0;
        std::array<uint32_t, kNT> tfreq{};
        auto add = [&](int sym, int extraBits, int extra) {
            items[nItems++] = {uint8_t(sym), uint8_t(extraBits), uint16_t(extra)};
            ++tfreq[sym];
        };
        int n = kNC;
        while (n > 0 && cLen[n - 1] == 0)
            --n;
        for (int i = 0; i < n;) {
            if (cLen[i] != 0) {
                add(cLen[i] + 2, 0, 0);  // T 3..18: a code length of 1..16
                ++i;
                continue;
            }
            int k = 0;
            while (i + k < n && cLen[i + k] == 0)
                ++k;
            i += k;
            // A run of zero lengths: T 0 is one zero, T 1 a run of 3 to 18 (4 extra bits hold
            // run - 3), T 2 a run of 20 to 531 (9 extra bits hold run - 20); 19 is 1 + 18.
            if (k <= 2) {
                for (int j = 0; j < k; ++j)
                    add(0, 0, 0);
            } else if (k <= 18) {
                add(1, 4, k - 3);
            } else if (k == 19) {
                add(0, 0, 0);
                add(1, 4, 15);
            } else {
                add(2, 9, k - 20);
            }
        }

        std::array<uint8_t, kNT> tLen;
        std::array<uint16_t, kNT> tCode;
        const int tUsed = BuildCodeLengths(tfreq, tLen);
        if (tUsed == 1) {
            Put(0, kTBit);
            Put(items[0].sym, kTBit);
        } else {
            PutLengthTable(tLen.data(), kNT, kTBit, true);
        }
        BuildCanonicalCodes(tLen, tCode);
        Put(n, kCBit);
        for (int i = 0; i < nItems; ++i) {
            const Item& it = items[i];
            Put(tCode[it.sym], tLen[it.sym]);
            if (it.extraBits)
                Put(it.extra, it.extraBits);
        }
    }
};

LhEncoder::LhEncoder(Method method, MatchTuning tuning) : m_impl(std::make_unique<Impl>(method, tuning, &m_out)) {}
LhEncoder::~LhEncoder() = default;

void LhEncoder::Reset()
{
    m_out.clear();
    m_impl->Reset();
}

void LhEncoder::Write(const uint8_t* data, std::size_t size) { m_impl->Write(data, size); }
void LhEncoder::Finish() { m_impl->Finish(); }
uint64_t LhEncoder::OutputSize() const { return m_impl->written; }
uint64_t LhEncoder::EncodedInput() const { return m_impl->encodedInput; }

}  // namespace lha
