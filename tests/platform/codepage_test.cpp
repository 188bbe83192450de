#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

using namespace platform;

namespace {

class CodePageTest : public ::testing::Test {
protected:
    void TearDown() override { SetActiveCodePage(CodePage::Utf8); }
};

// "ソ" is 0x83 0x5C in CP932: its trail byte is the backslash.
const std::string kSo = "\x83\x5C";
const std::string kHyo = "\x95\x5C";  // "表"

}  // namespace

TEST_F(CodePageTest, Cp932TrailBackslashIsNeverASeparator)
{
    SetActiveCodePage(CodePage::Cp932);
    struct Case {
        std::string text;
        std::size_t first, last;
    } cases[] = {
        {"C:\\" + kSo + "\\", 2, 5},
        {"C:\\" + kHyo + kSo, 2, 2},
        {kSo + kSo, std::string::npos, std::string::npos},
        {"a" + kSo + "\\b", 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindChar(c.text, '\\'), c.first) << c.text;
        EXPECT_EQ(FindLastChar(c.text, '\\'), c.last) << c.text;
    }
    // A search that starts inside the string still walks from its beginning.
    std::string s = "x" + kSo + "\\";
    EXPECT_EQ(FindChar(s, '\\', 2), 3u);
}

TEST_F(CodePageTest, CharLengthNeverPastTheEnd)
{
    SetActiveCodePage(CodePage::Cp932);
    EXPECT_EQ(CharLength("\x83", 0), 1u);  // lead with no trail
    EXPECT_EQ(CharLength(kSo, 0), 2u);
    EXPECT_EQ(CharLength("\xB1", 0), 1u);  // half-width katakana
    SetActiveCodePage(CodePage::Utf8);
    struct Case {
        std::string text;
        std::size_t len;
    } cases[] = {
        {"a", 1}, {"\xC3\xA9", 2}, {"\xE3\x81\x82", 3}, {"\xF0\x9F\x98\x80", 4},
        {"\xE3\x81", 1},          // cut short
        {"\xE3\x5C\x82", 1},      // backslash is never a continuation
        {"\xC0\xAF", 1},          // overlong
        {"\xED\xA0\x80", 1},      // surrogate
        {"\xFF", 1}, {"\x80", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharLength(c.text, 0), c.len) << testing::PrintToString(c.text);
}

TEST_F(CodePageTest, Utf8WalkFindsSeparatorsAfterMultiByteAndInvalidBytes)
{
    std::string s = "C:\\\xE6\x97\xA5\xE6\x9C\xAC\\\xFF\\x";
    EXPECT_EQ(FindChar(s, '\\'), 2u);
    EXPECT_EQ(FindChar(s, '\\', 3), 9u);
    EXPECT_EQ(FindLastChar(s, '\\'), 11u);
}

TEST_F(CodePageTest, UpperCasing)
{
    SetActiveCodePage(CodePage::Cp932);
    // ToUpperSingleByte leaves trail bytes that look like ASCII letters alone: "ア" = 0x83 0x41.
    EXPECT_EQ(ToUpperSingleByte("ab\x83\x41" "c\x83\x61"), "AB\x83\x41" "C\x83\x61");
    struct Case {
        unsigned lower, upper;
    } cp932[] = {
        {0x8281, 0x8260},  // full-width a -> A
        {0x829A, 0x8279},  // full-width z -> Z
        {0x83BF, 0x839F},  // alpha
        {0x8470, 0x8440},  // Cyrillic a
        {0x8491, 0x8460},  // Cyrillic ya
        {0x82A0, 0x82A0},  // hiragana a: no case
        {0x8260, 0x8260},
    };
    for (const auto& c : cp932)
        EXPECT_EQ(UpperMultiByte(c.lower), c.upper) << std::hex << c.lower;
    EXPECT_EQ(LowerSingleByte('A'), unsigned('a'));
    EXPECT_EQ(LowerSingleByte(0xB1), 0xB1u);

    SetActiveCodePage(CodePage::Utf8);
    EXPECT_EQ(UpperMultiByte(0xFF41), 0xFF21u);
    EXPECT_EQ(UpperMultiByte(0x3B1), 0x391u);
    EXPECT_EQ(UpperMultiByte(0x3042), 0x3042u);
    std::string a = "\xEF\xBD\x81";  // full-width a
    EXPECT_EQ(CharCode(a, 0, 3), 0xFF41u);
    EXPECT_EQ(EncodeCharCode(UpperMultiByte(CharCode(a, 0, 3))), "\xEF\xBC\xA1");
    EXPECT_EQ(CharCode("\xFF", 0, 1), 0xFFu | 0x110000u);
}

TEST_F(CodePageTest, ConversionRoundTrip)
{
    SetActiveCodePage(CodePage::Cp932);
    // "ＭＳ ゴシック", "表示", "①", half-width "ｱ", the backslash and tilde positions.
    std::u32string text = U"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF\u8868\u793A\u2460\uFF71\\~";
    std::string bytes = FromUnicode(text);
    EXPECT_EQ(bytes.substr(0, 4), "\x82\x6C\x82\x72");
    EXPECT_EQ(ToUnicode(bytes), text);
    EXPECT_EQ(ToUnicode(kSo), U"\u30BD");
    EXPECT_EQ(FromUnicode(U"\u2212x"), FromUnicode(U"\u2212") + "x");
    EXPECT_EQ(FromUnicode(U"\U0001F600"), "?");
    EXPECT_EQ(ToUnicode("\x83"), U"\uFFFD");  // lead at the end
    // Every mapped double-byte code survives the trip.
    int checked = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0)
            continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            std::string c = {static_cast<char>(lead), static_cast<char>(trail)};
            std::u32string u = ToUnicode(c);
            if (u.size() != 1 || u[0] == 0xFFFD)
                continue;
            std::string back = FromUnicode(u);
            EXPECT_EQ(ToUnicode(back), u) << std::hex << lead << trail;
            ++checked;
        }
    }
    EXPECT_GT(checked, 7000);

    SetActiveCodePage(CodePage::Utf8);
    std::u32string u = U"\u65E5\u672C\U0001F600a";
    EXPECT_EQ(ToUnicode(FromUnicode(u)), u);
    EXPECT_EQ(ToUnicode("a\xFF\xE3\x81"), U"a\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(FromUnicode(std::u32string(1, char32_t(0xD800))), "?");
}

TEST_F(CodePageTest, Utf8LiteralsBecomeProgramStringsOfTheActivePage)
{
    // The source's own texts: full-width, half-width katakana, the ideographic space and a
    // backslash that must stay a separator.
    const std::string literal = "圧縮>>A:\\[FD] ｷｬﾝｾﾙ\u3000（表示）";
    SetActiveCodePage(CodePage::Utf8);
    EXPECT_EQ(FromUtf8(literal), literal);
    EXPECT_EQ(FromUtf8("a\xFF" "b"), "a\xFF" "b");  // nothing touched under UTF-8

    SetActiveCodePage(CodePage::Cp932);
    std::string bytes = FromUtf8(literal);
    EXPECT_EQ(ToUnicode(bytes), U"圧縮>>A:\\[FD] ｷｬﾝｾﾙ\u3000（表示）");
    EXPECT_EQ(bytes.substr(0, 4), "\x88\xB3\x8F\x6B");  // 圧縮
    EXPECT_EQ(FindChar(bytes, '\\'), 8u);
    EXPECT_EQ(FromUtf8("a\xFF" "b"), "a?b");  // an invalid byte cannot pass as a character
}
