/*
 * Tests how MQTT payload bytes and the host's UTF-16 text convert into each other for the Hex,
 * Plain and Utf8 formats. The read direction goes through PayloadToHostText, which is capped at a
 * limit counted in UTF-16 units. The write direction is two steps. HostValueToText refuses
 * characters the format cannot carry, and ValueToPayload then turns that text into bytes and
 * rejects malformed hex. The hex helpers and host::FromHostText are also checked directly,
 * including how null and embedded terminators are handled.
 */
#include "mqtt/payload_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host_text.h"
#include "text/latin1.h"
#include "text/utf8.h"

namespace mqttdrv {
namespace {

// What the read finish hands to the host.
constexpr std::size_t kHostTextLimit = 1024;

// Builds a byte string from numeric values, so cases can hold zero and high bytes without
// string-literal escapes running into following characters.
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
        // Left as nullopt where the host text cannot be written back to give the same payload,
        // such as text that was cut, stopped at a zero byte or holds U+FFFD replacements.
        std::optional<std::u16string> written;  // a host value that publishes `payload`
    };
    // 600 bytes make 1200 hex digits, more than the 1024-unit limit, so the host sees only the
    // first 512 bytes.
    const std::string sixHundred(600, '\xA5');
    const auto plain = PayloadFormat::Plain;
    const auto utf8 = PayloadFormat::Utf8;
    const std::vector<Case> cases = {
        {"hex bytes", PayloadFormat::Hex, Bytes({0x00, 0xFF, 0x10}), u"00FF10", u"00ff10"},
        {"hex empty", PayloadFormat::Hex, "", u"", u""},
        {"hex mixed-case digits", PayloadFormat::Hex, Bytes({0xAB, 0xCD}), u"ABCD", u"aBcD"},
        {"hex long payload reaches the host cut at 1024 digits", PayloadFormat::Hex, sixHundred,
         [] {
             std::u16string t;
             // 512 pairs of two digits are exactly 1024 units, which equals kHostTextLimit.
             for (int i = 0; i < 512; ++i) t += u"A5";
             return t;
         }(),
         std::nullopt},
        {"plain text", plain, "21.5", u"21.5", u"21.5"},
        {"plain stops at a zero byte on its way to the host", plain, Bytes({0x00, 0xFF, 0x10}), u"",
         std::nullopt},
        {"plain Latin-1 byte", plain, Bytes({0xE9}), u"\u00E9", u"\u00E9"},
        {"plain UTF-8 bytes read as two Latin-1 characters", plain,
         "23\xC2\xB0"
         "C",
         u"23\u00C2\u00B0C", u"23\u00C2\u00B0C"},
        {"utf8 degree sign", utf8,
         "23\xC2\xB0"
         "C",
         u"23\u00B0C", u"23\u00B0C"},
        {"utf8 euro sign", utf8, "12,50 \xE2\x82\xAC", u"12,50 \u20AC", u"12,50 \u20AC"},
        {"utf8 four-byte character", utf8, "\xF0\x9F\x98\x80!", u"\U0001F600!", u"\U0001F600!"},
        {"utf8 stops at a zero byte", utf8, std::string("a\0b", 3), u"a", std::nullopt},
        {"utf8 lone surrogate written", utf8, "\xEF\xBF\xBD", u"\uFFFD",
         std::u16string(1, u'\xD800')},
        // Each ill-formed sequence shows as one U+FFFD: its longest well-formed start, or a byte.
        {"utf8 Latin-1 byte", utf8,
         "23\xB0"
         "C",
         u"23\uFFFDC", std::nullopt},
        {"utf8 sequence cut short", utf8, "a\xE2\x82", u"a\uFFFD", std::nullopt},
        {"utf8 overlong form", utf8, "\xC0\xAF", u"\uFFFD\uFFFD", std::nullopt},
        {"utf8 encoded surrogate", utf8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", std::nullopt},
        {"utf8 beyond U+10FFFF", utf8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
         std::nullopt},
        {"utf8 lead byte then ASCII", utf8, "\xE2(x", u"\uFFFD(x", std::nullopt},
    };
    // Written cases run the host value through HostValueToText and then ValueToPayload. So
    // "00ff10" and "aBcD" must publish the same bytes as their upper-case reading, and a lone
    // surrogate publishes the bytes that read back as U+FFFD.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PayloadToHostText(c.payload, c.format, kHostTextLimit), c.hostText);
        if (c.written) {
            const std::optional<std::string> text = HostValueToText(*c.written, c.format);
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(ValueToPayload(*text, c.format), c.payload);
        }
    }
}

// 1100 euro signs are 3300 bytes and 1100 units, and the result keeps exactly the first 1024 of
// them.
TEST(PayloadCodecTest, CutsUtf8ForTheHostOnWholeCharacters) {
    const std::string euros = [] {
        std::string t;
        for (int i = 0; i < 1100; ++i) t += "\xE2\x82\xAC";
        return t;
    }();
    EXPECT_EQ(PayloadToHostText(euros, PayloadFormat::Utf8, kHostTextLimit),
              std::u16string(kHostTextLimit, u'\u20AC'));

    // A four-byte character takes two units: one that would end at unit 1025 is left out whole.
    const std::string oddThenFaces = "x" + [] {
        std::string t;
        for (int i = 0; i < 600; ++i) t += "\xF0\x9F\x98\x80";
        return t;
    }();
    // The "x" fills unit 1, and the 511 faces after it fill units 2 to 1023. The 512th face would
    // need units 1024 and 1025, so it is dropped whole, leaving 1023 units.
    const std::u16string cut = PayloadToHostText(oddThenFaces, PayloadFormat::Utf8, kHostTextLimit);
    EXPECT_EQ(cut.size(), kHostTextLimit - 1);
    // The text still ends on a complete surrogate pair, never on a lone high surrogate.
    EXPECT_EQ(cut.substr(cut.size() - 2), u"\U0001F600");
}

// Plain and Hex refuse any UTF-16 unit above U+00FF instead of keeping its low byte. Utf8 accepts
// the same values and encodes them as UTF-8.
TEST(PayloadCodecTest, RefusesCharactersBeyondEightBitsForEightBitFormats) {
    // Low bytes would publish another text ("12,50 " and 0xAC for a euro sign).
    for (const std::u16string value : {u"12,50 \u20AC", u"\u0100", u"\U0001F600", u"A\u0141"}) {
        SCOPED_TRACE(testing::PrintToString(WideToUtf8(value)));
        EXPECT_EQ(HostValueToText(value, PayloadFormat::Plain), std::nullopt);
        EXPECT_EQ(HostValueToText(value, PayloadFormat::Hex), std::nullopt);
        EXPECT_EQ(HostValueToText(value, PayloadFormat::Utf8), WideToUtf8(value));
    }
    // Units up to U+00FF become the single byte of the same value.
    EXPECT_EQ(HostValueToText(u"caf\u00E9\u00FF", PayloadFormat::Plain), "caf\xE9\xFF");
}

// Each value must be refused as hex. They include an odd digit count, prefixes, signs, spaces, a
// newline, non-hex letters, high characters, a colon, 4001 digits and 4000 non-digits.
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
    // Values are narrowed with NarrowText and passed straight to ValueToPayload, skipping
    // HostValueToText.
    for (const std::u16string& value : values) {
        SCOPED_TRACE(testing::PrintToString(NarrowText(value).substr(0, 20)));
        EXPECT_EQ(ValueToPayload(NarrowText(value), PayloadFormat::Hex), std::nullopt);
    }
    // Decoding alone does not fold case: callers upper-case first.
    EXPECT_EQ(DecodeHex("ab"), std::nullopt);
    // Plain never rejects.
    EXPECT_EQ(ValueToPayload("0x1 G", PayloadFormat::Plain), "0x1 G");
}

// All 256 byte values encode in order to 512 upper-case digits, and those digits decode back to
// the same bytes.
TEST(PayloadCodecTest, HexRoundTripsEveryByteValue) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string digits = EncodeHex(all);
    ASSERT_EQ(digits.size(), 512u);
    EXPECT_EQ(digits.substr(0, 8), "00010203");
    EXPECT_EQ(digits.substr(504), "FCFDFEFF");
    EXPECT_EQ(DecodeHex(digits), all);
}

// A null pointer reads as empty, and reading stops at the first zero unit, so "cd" after it is
// never seen.
TEST(HostTextTest, NullIsEmptyAndTextEndsAtItsTerminator) {
    EXPECT_TRUE(host::FromHostText(nullptr).empty());
    const UDrvChar hostText[] = {'a', 'b', 0, 'c', 'd', 0};
    EXPECT_EQ(host::FromHostText(hostText), u"ab");
}

}  // namespace
}  // namespace mqttdrv
