/*
 * Tests the hex codec. BytesToHex writes two upper-case digits per byte and replaces the output,
 * leaving it empty when there is nothing to convert. HexToBytes reads each pair of UTF-16 units
 * the way strtoul reads base-16 text, after cutting every unit to its low byte, and fails only on
 * an odd length, leaving the output untouched. The last test compares every possible pair with the
 * C library's strtoul.
 */
#include "crypto/hex_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace mqttdrv {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BytesToHex, TwoUpperCaseDigitsPerByteWithLeadingZero) {
    const Bytes bytes = {0x00, 0x0F, 0xA0, 0xFF};
    std::u16string out = u"old";
    BytesToHex(bytes, out);
    EXPECT_EQ(out, u"000FA0FF");

    out = u"old";
    // The pointer-and-count overload must give the same text as the vector overload.
    BytesToHex(bytes.data(), static_cast<int32_t>(bytes.size()), out);
    EXPECT_EQ(out, u"000FA0FF");
}

TEST(BytesToHex, NothingToConvertClearsTheOutput) {
    const uint8_t byte = 0x42;
    std::u16string out = u"old";
    BytesToHex(Bytes{}, out);
    EXPECT_EQ(out, u"");
    out = u"old";
    BytesToHex(&byte, 0, out);
    EXPECT_EQ(out, u"");
    out = u"old";
    // A negative count or a null pointer is treated like zero bytes: the output is cleared.
    BytesToHex(&byte, -5, out);
    EXPECT_EQ(out, u"");
    out = u"old";
    BytesToHex(nullptr, 4, out);
    EXPECT_EQ(out, u"");
}

TEST(HexCodec, EveryByteValueRoundTrips) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    std::u16string hex;
    BytesToHex(all, hex);
    // 256 bytes at two digits each give 512 units.
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(0, 8), u"00010203");
    EXPECT_EQ(hex.substr(504), u"FCFDFEFF");
    Bytes back;
    ASSERT_TRUE(HexToBytes(hex, back));
    EXPECT_EQ(back, all);
}

struct DecodeCase {
    const char* name;
    std::u16string text;
    Bytes expected;
};

class HexToBytesDecodes : public ::testing::TestWithParam<DecodeCase> {};

// The output starts with 0xEE, so each case also shows that decoding replaces the output rather
// than appending to it. Worked examples: "-F" parses as minus fifteen, and as an unsigned value
// its low 8 bits are 0xF1; "G1" has no leading digit, so it parses as 0.
TEST_P(HexToBytesDecodes, Leniently) {
    Bytes out = {0xEE};
    ASSERT_TRUE(HexToBytes(GetParam().text, out));
    EXPECT_EQ(out, GetParam().expected);
}

// Pairs are read like strtoul: stored files written by other tools may hold any of these, and
// they must keep decoding to the same bytes.
INSTANTIATE_TEST_SUITE_P(
    Pairs, HexToBytesDecodes,
    ::testing::Values(
        DecodeCase{"UpperCase", u"000FA0FF", {0x00, 0x0F, 0xA0, 0xFF}},
        DecodeCase{"LowerCase", u"000fa0ff", {0x00, 0x0F, 0xA0, 0xFF}},
        DecodeCase{"Empty", u"", {}}, DecodeCase{"NoLeadingDigitIsZero", u"G1", {0x00}},
        DecodeCase{"OneLeadingDigitCounts", u"1G", {0x01}},
        DecodeCase{"LeadingSpace", u" 7", {0x07}}, DecodeCase{"LeadingTab", u"\tA", {0x0A}},
        DecodeCase{"PlusSign", u"+F", {0x0F}}, DecodeCase{"MinusSignWrapsAround", u"-1", {0xFF}},
        DecodeCase{"MinusFifteen", u"-F", {0xF1}}, DecodeCase{"SignWithoutDigit", u"- ", {0x00}},
        DecodeCase{"PrefixWithoutDigits", u"0x", {0x00}}, DecodeCase{"TwoSpaces", u"  ", {0x00}},
        DecodeCase{"ZeroUnit",
                   std::u16string(u"\0"
                                  u"5",
                                  2),
                   {0x00}},
        // Wide characters count by their low 8 bits: U+0131 is read as '1', U+0146 as 'F'.
        DecodeCase{"WideUnitsReducedToLowByte", u"\u0131\u0146", {0x1F}},
        DecodeCase{"MixedPairs", u"1G 7-1ab", {0x01, 0x07, 0xFF, 0xAB}}),
    [](const ::testing::TestParamInfo<DecodeCase>& param) {
        // Each case's name becomes the test name, so a name must be a valid test identifier.
        return std::string(param.param.name);
    });

TEST(HexToBytes, OddLengthFailsAndLeavesOutputAlone) {
    Bytes out = {0x01, 0x02};
    EXPECT_FALSE(HexToBytes(u"ABC", out));
    // A single digit is odd length too; neither failed call touches the two bytes already in the
    // output.
    EXPECT_FALSE(HexToBytes(u"0", out));
    EXPECT_EQ(out, (Bytes{0x01, 0x02}));
}

// Every possible pair of byte values against the C library's own strtoul in the "C" locale.
TEST(HexToBytes, EveryPairMatchesStrtoul) {
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const char pair[3] = {static_cast<char>(first), static_cast<char>(second), '\0'};
            // The result is masked to 8 bits because a leading minus makes strtoul wrap to a large
            // unsigned value.
            const auto expected = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16) & 0xFFu);
            // Every unit is below 256, so cutting it to its low byte changes nothing, and
            // HexToBytes sees the same characters that strtoul sees.
            const std::u16string text = {static_cast<char16_t>(first),
                                         static_cast<char16_t>(second)};
            Bytes out;
            ASSERT_TRUE(HexToBytes(text, out));
            ASSERT_EQ(out.size(), 1u);
            ASSERT_EQ(out[0], expected) << "pair " << first << "," << second;
        }
    }
}

}  // namespace
}  // namespace mqttdrv
