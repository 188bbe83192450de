#include "archiver/core/block_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "archiver/core/huffman_code.h"

namespace lha {
namespace {

constexpr int kNT = 19;     // symbols of the T alphabet, which codes the C table's lengths
constexpr int kTBit = 5;    // width of the T table's count and single-symbol fields
constexpr int kCBit = 9;    // width of the C table's count and single-symbol fields
constexpr int kCounts = kNC + kMaxNP;
constexpr int kMaxUnits = 64;

}  // namespace

BlockWriter::BlockWriter(const MethodParams& p, int tokens, int unit, std::vector<uint8_t>* o) : params(p), out(o)
{
    blockTokens = std::clamp(tokens, 1, 65535);
    splitUnit = unit <= 0 ? blockTokens : std::clamp(unit, std::max(1, (blockTokens + kMaxUnits - 1) / kMaxUnits), blockTokens);
    syms.resize(blockTokens);
    dists.resize(blockTokens);
    unitCounts.resize(static_cast<std::size_t>((blockTokens + splitUnit - 1) / splitUnit + 1) * kCounts);
}

void BlockWriter::Reset()
{
    ntok = ndist = 0;
    acc = 0;
    bits = 0;
    written = 0;
    blockInput = encodedInput = 0;
}

void BlockWriter::Finish()
{
    if (ntok > 1) {
        int ends[kMaxUnits];
        const int cuts = CutBlocks(ends);
        WriteLeading(cuts - 1, ends);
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

void BlockWriter::Put(uint32_t value, int n)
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

void BlockWriter::FlushBits()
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

// Whether every code in the block just written (tokens before `end`) starts at least its
// table's longest code length before the end of the last byte.
bool BlockWriter::TailIsSafe(int end) const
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

// Bits that tokens of units [fromUnit, toUnit) would take as one block, tables included,
// leaving out the distances' extra bits (the same however the tokens are cut).
double BlockWriter::EstimateBits(int fromUnit, int toUnit) const
{
    const uint32_t* a = unitCounts.data() + static_cast<std::size_t>(fromUnit) * kCounts;
    const uint32_t* b = unitCounts.data() + static_cast<std::size_t>(toUnit) * kCounts;
    // Codes near the entropy; a table entry of a few bits per used symbol and per zero run.
    double bits = 16 + 5 * 19 / 2.0 + kCBit + params.pbit;
    for (int part = 0; part < 2; ++part) {
        const int from = part == 0 ? 0 : kNC, to = part == 0 ? kNC : kNC + params.np;
        double total = 0, sum = 0;
        int used = 0, runs = 0;
        bool zero = false;
        for (int i = from; i < to; ++i) {
            const uint32_t f = b[i] - a[i];
            if (f == 0) {
                runs += !zero;
                zero = true;
                continue;
            }
            zero = false;
            ++used;
            total += f;
            sum += f * std::log2(double(f));
        }
        if (total > 0)
            bits += total * std::log2(total) - sum;
        bits += part == 0 ? used * 3.5 + runs * 6.0 : used * 3.0;
    }
    return bits;
}

// Where the buffered tokens are best cut into blocks, at multiples of splitUnit; ends[i] is
// the token after the i-th block. Returns the number of blocks.
int BlockWriter::CutBlocks(int* ends)
{
    const int units = (ntok + splitUnit - 1) / splitUnit;
    if (units <= 1) {
        ends[0] = ntok;
        return 1;
    }
    // Running counts at each unit's start.
    std::fill(unitCounts.begin(), unitCounts.begin() + kCounts, 0u);
    std::array<uint32_t, kCounts> run{};
    for (int u = 0, d = 0; u < units; ++u) {
        const int end = std::min(ntok, (u + 1) * splitUnit);
        for (int i = u * splitUnit; i < end; ++i) {
            ++run[syms[i]];
            if (syms[i] >= 256)
                ++run[kNC + std::bit_width(unsigned(dists[d++]))];
        }
        std::copy(run.begin(), run.end(), unitCounts.begin() + static_cast<std::size_t>(u + 1) * kCounts);
    }
    // Cheapest cut of the first u units, by its last block's start.
    double best[kMaxUnits + 1];
    int from[kMaxUnits + 1];
    best[0] = 0;
    for (int u = 1; u <= units; ++u) {
        best[u] = -1;
        for (int s = 0; s < u; ++s) {
            const double c = best[s] + EstimateBits(s, u);
            if (best[u] < 0 || c < best[u]) {
                best[u] = c;
                from[u] = s;
            }
        }
    }
    int n = 0;
    for (int u = units; u > 0; u = from[u])
        ends[n++] = std::min(ntok, u * splitUnit);
    std::reverse(ends, ends + n);
    return n;
}

// Writes the first `cuts` blocks of ends[] and moves the tokens after them to the front.
void BlockWriter::WriteLeading(int cuts, const int* ends)
{
    if (cuts <= 0)
        return;
    int begin = 0, d = 0;
    for (int c = 0; c < cuts; ++c) {
        int dn = d;
        uint64_t input = 0;
        for (int i = begin; i < ends[c]; ++i) {
            if (syms[i] >= 256) {
                ++dn;
                input += syms[i] - 256 + kMinMatch;
            } else {
                ++input;
            }
        }
        EncodeBlock(begin, ends[c], d);
        encodedInput += input;
        blockInput -= input;
        begin = ends[c];
        d = dn;
    }
    std::memmove(syms.data(), syms.data() + begin, static_cast<std::size_t>(ntok - begin) * sizeof syms[0]);
    std::memmove(dists.data(), dists.data() + d, static_cast<std::size_t>(ndist - d) * sizeof dists[0]);
    ntok -= begin;
    ndist -= d;
}

// The buffer is full and another token comes: write all of it but its last block, which may
// still grow.
void BlockWriter::FlushFull()
{
    int ends[kMaxUnits];
    const int cuts = CutBlocks(ends);
    if (cuts > 1)
        WriteLeading(cuts - 1, ends);
    else
        FlushBlock();
}

void BlockWriter::FlushBlock()
{
    EncodeBlock(0, ntok, 0);
    ntok = ndist = 0;
    encodedInput += blockInput;
    blockInput = 0;
}

void BlockWriter::PutLength(int len)
{
    if (len <= 6)
        Put(len, 3);
    else
        Put((1u << (len - 3)) - 2, len - 3);  // 111, then len-7 ones, then a zero
}

// T and P tables in their normal form; the T table has the skip after its third length.
void BlockWriter::PutLengthTable(const uint8_t* len, int count, int nbit, bool tSkip)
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
void BlockWriter::EncodeBlock(int begin, int end, int firstDist)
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
            // Position slot, the P symbol: the bit length of v = distance - 1 (0 for distance 1).
            const int k = std::bit_width(v);
            // Extra bits: v's k - 1 bits below its top one, sent plain after the slot's code.
            if (k > 1)
                Put((pCode[k] << (k - 1)) | (v ^ (1u << (k - 1))), pLen[k] + k - 1);
            else
                Put(pCode[k], pLen[k]);
        }
    }
}

void BlockWriter::PutCTable(const std::array<uint8_t, kNC>& cLen)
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

}  // namespace lha
