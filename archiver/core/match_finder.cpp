#include "archiver/core/match_finder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace lha {
namespace {

// Enough lookahead for a full match at the current and at the next (lazy) position.
constexpr int kMinLookahead = kMaxMatch + kMinMatch + 1;
constexpr int kHashBits = 16;
constexpr int kHash3Bits = 14;

// What a match saves, roughly, in bits: a byte more of length is worth about four bits of
// distance, the extra bits a farther position slot costs.
inline int Worth(int len, int dist) { return 4 * len - std::bit_width(unsigned(dist - 1)); }
// The lazy match at the next position replaces the pending one only when it is worth more by this.
constexpr int kLazyMargin = 2;

}  // namespace

MatchFinder::MatchFinder(const MethodParams& p, MatchTuning t, BlockWriter* w) : params(p), tuning(t), writer(w)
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
}

void MatchFinder::Reset()
{
    end = pos = 0;
    matchAvailable = false;
    prevLen = prevDist = 0;
    std::fill(head.begin(), head.end(), -1);
    std::fill(head3.begin(), head3.end(), -1);
    havePrices = false;
}

// Reads one byte past a 3-byte tail: the buffer's slack, and such a hash only finds less.
uint32_t MatchFinder::HashAt(int p) const
{
    uint32_t v;
    std::memcpy(&v, buf.data() + p, 4);
    return (v * 0x9E3779B1u) >> (32 - kHashBits);
}

int MatchFinder::InsertAt(int p)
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

int MatchFinder::MatchLength(const uint8_t* a, const uint8_t* b, int limit)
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

// Longest match at pos longer than prevLen (and than 2); 0 when there is none. A longer one
// farther away is taken only when its length pays for the farther distance.
int MatchFinder::LongestMatch(int cand, int limit, int* outDist) const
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
            if (len > best && (bestDist == 0 || Worth(len, pos - cand) > Worth(best, bestDist))) {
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
int MatchFinder::NearShortMatch(int p, int limit, int* len) const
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

void MatchFinder::Process(bool finishing)
{
    if (tuning.optimal)
        ProcessOptimal(finishing);
    else
        ProcessLazy(finishing);
}

void MatchFinder::ProcessLazy(bool finishing)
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
        if (matchAvailable && prevLen >= kMinMatch &&
            (curLen <= prevLen || Worth(curLen, curDist) <= Worth(prevLen, prevDist) + kLazyMargin)) {
            writer->EmitMatch(prevLen, prevDist);
            const int stop = pos - 1 + prevLen;
            for (int p = pos + 1; p < stop; ++p)
                if (end - p >= kMinMatch)
                    InsertAt(p);
            pos = stop;
            matchAvailable = false;
            prevLen = 0;
        } else {
            if (matchAvailable)
                writer->EmitLiteral(buf[pos - 1]);
            matchAvailable = true;
            prevLen = curLen;
            prevDist = curDist;
            ++pos;
        }
    }
}

void MatchFinder::ProcessOptimal(bool finishing)
{
    for (;;) {
        const int avail = end - pos;
        if (avail == 0 || (!finishing && avail < chunk + kMaxMatch))
            break;
        ParseChunk(std::min(avail, chunk));
    }
}

// Records at `found` every match at p longer than all nearer ones; returns the longest (2: none).
int MatchFinder::FindMatches(int p, int cand, int limit)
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

// Prices from symbol counts, with a little weight on the unseen so they stay possible.
void MatchFinder::SetPrices(const uint32_t* cf, const uint32_t* pf)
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
void MatchFinder::GuessPrices(int n)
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

void MatchFinder::CheapestPath(int n)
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

void MatchFinder::CountPath(int n, std::array<uint32_t, kNC>& cf, std::array<uint32_t, kMaxNP>& pf) const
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

void MatchFinder::ParseChunk(int n)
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
            writer->EmitLiteral(buf[pos + i]);
            ++i;
        } else {
            writer->EmitMatch(pathLen[i], pathDist[i]);
            i += pathLen[i];
        }
    }
    pos += n;
    // The next chunk is priced by this one.
    SetPrices(cf.data(), pf.data());
}

void MatchFinder::Slide()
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

void MatchFinder::Write(const uint8_t* data, std::size_t size)
{
    while (size > 0) {
        if (end == bufSize)
            Slide();
        std::size_t k = std::min<std::size_t>(size, bufSize - end);
        std::memcpy(buf.data() + end, data, k);
        end += static_cast<int>(k);
        // The last hashes read a byte past the input: zero there, not what an earlier member
        // left, so a member's output does not depend on the member before it.
        std::memset(buf.data() + end, 0, 8);
        data += k;
        size -= k;
        Process(false);
    }
}

void MatchFinder::Finish()
{
    Process(true);
    if (matchAvailable) {
        writer->EmitLiteral(buf[pos - 1]);
        matchAvailable = false;
    }
}

}  // namespace lha
