#include "mqtt/payload_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host_text.h"
#include "text/latin1.h"

namespace mqttdrv {
namespace {

// What the read finish hands to the host.
constexpr std::size_t kHostTextLimit = 1024;

std::string Bytes(std::initializer_list<unsigned> values) {
    std::string bytes;
    for (const unsigned v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

TEST(PayloadCodecTest, ConvertsPayloadsBothWays) {
    // Read direction: payload bytes -> host text; write direction: host text -> payload bytes.
    struct Case {
        std::string name;
        PayloadFormat format;
        std::string payload;                    // received, or expected to be published
        std::u16string hostText;                // what the host sees on read
        std::optional<std::u16string> written;  // a host value that publishes `payload`
    };
    const std::string sixHundred(600, '\xA5');
    const std::vector<Case> cases = {
        {"hex bytes", PayloadFormat::Hex, Bytes({0x00, 0xFF, 0x10}), u"00FF10", u"00ff10"},
        {"hex empty", PayloadFormat::Hex, "", u"", u""},
        {"hex mixed-case digits", PayloadFormat::Hex, Bytes({0xAB, 0xCD}), u"ABCD", u"aBcD"},
        {"hex long payload reaches the host cut at 1024 digits", PayloadFormat::Hex, sixHundred,
         [] {
             std::u16string t;
             for (int i = 0; i < 512; ++i) t += u"A5";
             return t;
         }(),
         std::nullopt},
        {"plain text", PayloadFormat::Plain, "21.5", u"21.5", u"21.5"},
        {"plain stops at a zero byte on its way to the host", PayloadFormat::Plain,
         Bytes({0x00, 0xFF, 0x10}), u"", std::nullopt},
        {"plain Latin-1 byte", PayloadFormat::Plain, Bytes({0xE9}), u"\u00E9", u"\u00E9"},
        {"plain wide character keeps its low byte", PayloadFormat::Plain, Bytes({0xAC}), u"\u00AC",
         u"\u20AC"},
        {"plain surrogate pair becomes two bytes", PayloadFormat::Plain, Bytes({0x3D, 0x00}), u"=",
         u"\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WidenText(PayloadToText(c.payload, c.format), kHostTextLimit), c.hostText);
        if (c.written) {
            EXPECT_EQ(ValueToPayload(NarrowText(*c.written), c.format), c.payload);
        }
    }
    EXPECT_EQ(PayloadToText(sixHundred, PayloadFormat::Hex).size(), 1200u);
}

TEST(PayloadCodecTest, RejectsHexValuesThatAreNotDigitPairs) {
    const std::vector<std::u16string> values = {
        u"ABC",
        u"0",
        u"0x10",
        u"12 34",
        u" 12",
        u"-1",
        u"+1",
        u"GG",
        u"1g",
        u"12\n",
        u"\u00E9\u00E9",
        u"\u00FF0",
        u"1:",
        std::u16string(4001, u'A'),
        std::u16string(4000, u'/'),
    };
    for (const std::u16string& value : values) {
        SCOPED_TRACE(testing::PrintToString(NarrowText(value).substr(0, 20)));
        EXPECT_EQ(ValueToPayload(NarrowText(value), PayloadFormat::Hex), std::nullopt);
    }
    // Decoding alone does not fold case: callers upper-case first.
    EXPECT_EQ(DecodeHex("ab"), std::nullopt);
    // Plain never rejects.
    EXPECT_EQ(ValueToPayload("0x1 G", PayloadFormat::Plain), "0x1 G");
}

TEST(PayloadCodecTest, HexRoundTripsEveryByteValue) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string digits = EncodeHex(all);
    ASSERT_EQ(digits.size(), 512u);
    EXPECT_EQ(digits.substr(0, 8), "00010203");
    EXPECT_EQ(digits.substr(504), "FCFDFEFF");
    EXPECT_EQ(DecodeHex(digits), all);
}

TEST(HostTextTest, NullIsEmptyAndTextEndsAtItsTerminator) {
    EXPECT_TRUE(host::FromHostText(nullptr).empty());
    const UDrvChar hostText[] = {'a', 'b', 0, 'c', 'd', 0};
    EXPECT_EQ(host::FromHostText(hostText), u"ab");
}

}  // namespace
}  // namespace mqttdrv
