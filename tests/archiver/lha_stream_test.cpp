// The encoder and header core on its own: check values, the fact sheet's bit-exact example,
// code-length limits, and streams of every method that lhasa and 7-Zip must decode exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

#include "archiver/core/crc16.h"
#include "archiver/core/huffman_code.h"
#include "archiver/core/lh_encoder.h"
#include "archiver/core/member_header.h"
#include "tests/archiver/archive_test_support.h"
#include "tests/support/sandbox.h"

using namespace archiver_test;

namespace {

uint16_t Crc(const std::string& s) { return lha::Crc16::Of(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

std::vector<uint8_t> Encode(lha::Method method, const std::string& data, std::size_t chunk = 1 << 20, lha::MatchTuning tuning = {})
{
    lha::LhEncoder enc(method, tuning);
    enc.Reset();
    std::vector<uint8_t> out;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        enc.Write(reinterpret_cast<const uint8_t*>(data.data()) + at, std::min(chunk, data.size() - at));
        out.insert(out.end(), enc.Output().begin(), enc.Output().end());
        enc.Output().clear();
    }
    enc.Finish();
    out.insert(out.end(), enc.Output().begin(), enc.Output().end());
    return out;
}

}  // namespace

TEST(LhaCrc16, CheckValues)
{
    EXPECT_EQ(Crc("123456789"), 0xBB3D);
    EXPECT_EQ(Crc(""), 0x0000);
    EXPECT_EQ(Crc("hello\n"), 0x5A34);
    std::string hello;
    for (int i = 0; i < 8; ++i)
        hello += "hello ";
    EXPECT_EQ(Crc(hello + "\n"), 0xDF4A);
    // The eight-byte steps must agree with the byte-wise form across every split.
    const std::string data = RandomData(1000, 9);
    lha::Crc16 split;
    split.Update(reinterpret_cast<const uint8_t*>(data.data()), 333);
    split.Update(reinterpret_cast<const uint8_t*>(data.data()) + 333, data.size() - 333);
    EXPECT_EQ(split.Value(), Crc(data));
}

TEST(LhaStream, FactSheetExampleIsBitExact)
{
    std::string data;
    for (int i = 0; i < 8; ++i)
        data += "hello ";
    data += "\n";
    const std::vector<uint8_t> expected = {0x00, 0x08, 0x32, 0x69, 0x6A, 0x51, 0x9E, 0x40, 0x32, 0x30,
                                           0x82, 0xC1, 0xC2, 0x54, 0x70, 0x1D, 0x81, 0x9F, 0x50};
    EXPECT_EQ(Encode(lha::Method::Lh5, data), expected);
}

// Random bytes then text in one buffer of tokens: cut into blocks of their own, each with
// tables that fit it, the stream is smaller than as one block.
TEST(LhaStream, BlocksAreCutWhereTheDataChanges)
{
    const std::string data = RandomData(12000, 31) + TextData(150000, 32);
    lha::MatchTuning whole;
    whole.splitUnit = 0;
    EXPECT_LT(Encode(lha::Method::Lh7, data).size() + 1000, Encode(lha::Method::Lh7, data, 1 << 20, whole).size());
}

// An archive's members share one encoder: what the member before left in its buffers must not
// change the next member's bytes. This one ends in "xyz", seen before as "xyzQ" far back and as
// "xyzR" nearer; a 'Q' left past its end would lead the last search to the far one.
TEST(LhaStream, AMemberEncodesTheSameWhateverCameBefore)
{
    const std::string member = "xyzQ" + std::string("abcdefghijklmnop") + "xyzR" + "0123456789" + "xyz";
    const std::string before(64, 'Q');
    for (const bool optimal : {false, true})
    for (lha::Method method : {lha::Method::Lh5, lha::Method::Lh7}) {
        lha::MatchTuning tuning;
        tuning.optimal = optimal;
        lha::LhEncoder shared(method, tuning);
        for (const std::string* data : {&before, &member}) {
            shared.Reset();
            shared.Write(reinterpret_cast<const uint8_t*>(data->data()), data->size());
            shared.Finish();
        }
        EXPECT_EQ(shared.Output(), Encode(method, member, 1 << 20, tuning)) << lha::ParamsOf(method).id << (optimal ? " optimal" : " lazy");
    }
}

TEST(LhaHuffman, LengthsStayWithinSixteenAndFormACompleteCode)
{
    // Fibonacci frequencies would make a 30-deep tree without the limit.
    std::vector<uint32_t> fib(30);
    fib[0] = fib[1] = 1;
    for (std::size_t i = 2; i < fib.size(); ++i)
        fib[i] = fib[i - 1] + fib[i - 2];
    std::vector<uint32_t> wide(510, 1);
    wide[7] = 1000000;
    const std::vector<std::vector<uint32_t>> cases = {fib, wide, {5, 0, 7}, {0, 0, 3, 0}};
    for (const auto& freq : cases) {
        std::vector<uint8_t> len(freq.size());
        const int used = lha::BuildCodeLengths(freq, len);
        if (used < 2) {
            EXPECT_EQ(std::accumulate(len.begin(), len.end(), 0), 0) << "a single symbol has the empty code";
            continue;
        }
        uint64_t kraft = 0;
        for (std::size_t i = 0; i < len.size(); ++i) {
            EXPECT_LE(len[i], 16);
            EXPECT_EQ(len[i] != 0, freq[i] != 0);
            if (len[i])
                kraft += 1ull << (16 - len[i]);
        }
        EXPECT_EQ(kraft, 1ull << 16) << "incomplete or over-full code";
    }
}

TEST(LhaHeader, LowByteZeroHeaderIsPaddedInsideTheCommonHeader)
{
    lha::MemberHeader h;
    h.path = std::string(217, 'n');  // 256 bytes before padding
    auto bytes = lha::BuildLevel2Header(h);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 257u);
    EXPECT_EQ((*bytes)[0] | ((*bytes)[1] << 8), 257);
    EXPECT_EQ((*bytes)[24] | ((*bytes)[25] << 8), 6) << "the common header carries the pad byte";
    // The stored header CRC covers the whole header with its own two bytes as zero.
    std::vector<uint8_t> copy = *bytes;
    const uint16_t stored = copy[27] | (copy[28] << 8);
    copy[27] = copy[28] = 0;
    EXPECT_EQ(stored, lha::Crc16::Of(copy.data(), copy.size()));
}

TEST(LhaHeader, RefusesNamesTheFormatCannotCarry)
{
    for (std::string path : {std::string(""), std::string("a\xFF" "b"), std::string("/abs"), std::string("a//b"), std::string(70000, 'x')}) {
        lha::MemberHeader h;
        h.path = path;
        EXPECT_FALSE(lha::BuildLevel2Header(h)) << path.substr(0, 20);
    }
}

class LhaStreamByExtractor : public ::testing::TestWithParam<Extractor> {
protected:
    void SetUp() override
    {
        if (const std::string why = MissingReason(GetParam()); !why.empty())
            GTEST_SKIP() << why;
    }
};

// Archives written member by member with a forced method: no -lh0- fallback, so even 1-byte
// files (single-symbol C table) and two-valued data (single-symbol T table) go through the
// encoder, with every method. Short texts of successive sizes end their streams at every bit
// offset: some decoders read up to 16 bits ahead of a code and fail when that passes the
// member's last byte, which one in ten such endings did before.
TEST_P(LhaStreamByExtractor, DecodesEveryMethodExactly)
{
    struct Case {
        std::string name;
        std::string data;
    };
    // Repeats at the largest distance each window allows.
    std::string maxDistance;
    for (std::size_t window : {8192u, 32768u, 65536u}) {
        const std::string r = RandomData(window - 1, static_cast<uint32_t>(window));
        maxDistance += r + r.substr(0, 300);
    }
    std::string twoValued(20000, '\0');
    for (std::size_t i = 0; i < twoValued.size(); ++i)
        twoValued[i] = (i * 7919 % 13) < 6 ? 0 : 1;
    std::string literalsOnly;
    for (int i = 0; i < 256; ++i)
        literalsOnly += static_cast<char>(i);
    std::vector<Case> cases = {
        {"one", "A"},
        {"two", "AB"},
        {"three", "ABA"},
        {"run", std::string(100000, '\0')},
        {"twovalued", twoValued},
        {"text", TextData(400000, 21)},
        {"random", RandomData(140000, 22)},
        {"farmatch", maxDistance},
        {"literals", literalsOnly},
        {"manyblocks", TextData(100000, 23) + RandomData(200000, 24) + TextData(900000, 25)},
        // Cut into blocks at the end of the member too, before its last block.
        {"cutblocks", RandomData(9000, 26) + TextData(90000, 27) + RandomData(2000, 28)},
    };
    for (std::size_t size = 300; size < 340; ++size)
        cases.push_back({"tail" + std::to_string(size), TextData(size, 7)});
    cases.push_back({"tail831", TextData(831, 7)});
    const Extractor& tool = GetParam();
    const fs::path dir = tarnwell::test::Sandbox::MakeDir("streams");
    for (const bool optimal : {false, true})
    for (lha::Method method : {lha::Method::Lh5, lha::Method::Lh6, lha::Method::Lh7}) {
        const std::string id = std::string(lha::ParamsOf(method).id) + (optimal ? "optimal" : "lazy");
        const fs::path archive = dir / (id + ".lzh");
        {
            std::string bytes;
            lha::MatchTuning tuning;
            tuning.optimal = optimal;
            tuning.chunk = 5000;  // parse chunks end inside matches and between refills
            for (const auto& c : cases) {
                // Small write chunks as well, so matches span the encoder's refills.
                const auto data = Encode(method, c.data, c.data.size() > 100000 ? 4093 : 1 << 20, tuning);
                lha::MemberHeader h;
                h.path = c.name;
                h.method = std::string(lha::ParamsOf(method).id);
                h.compressedSize = static_cast<uint32_t>(data.size());
                h.originalSize = static_cast<uint32_t>(c.data.size());
                h.fileCrc = Crc(c.data);
                h.unixMode = 0100644;
                auto header = lha::BuildLevel2Header(h);
                ASSERT_TRUE(header);
                bytes.append(header->begin(), header->end());
                bytes.append(data.begin(), data.end());
            }
            bytes += '\0';
            WriteFileBytes(archive, bytes);
        }
        const fs::path out = dir / (id + "-" + tool.name);
        const ToolResult x = tool.extract(archive, out);
        int wrong = 0;
        for (const auto& c : cases)
            if (!(ReadFileBytes(out / c.name) == c.data))
                ADD_FAILURE() << tool.name << " " << id << " " << c.name << (++wrong == 1 ? "\n" + x.output : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Extractors, LhaStreamByExtractor, ::testing::ValuesIn(Extractors()),
                         [](const auto& info) { return std::string(info.param.name == std::string("7z") ? "SevenZip" : info.param.name); });
