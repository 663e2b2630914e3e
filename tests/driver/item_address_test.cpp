/*
 * Tests how an item's header and address become an MQTT topic and a payload format, both as
 * ResolveTopic sees the raw text and after UDrvValidHeaderW and UDrvValidAddressExW have rewritten
 * that text in place. Header and address are joined with no separator, and only an exact
 * upper-case "|STR", "|HEX" or "|UTF8" at the very end of the joined text is removed and picks the
 * format. Validation refuses wildcards, cuts text to 1023 characters and lets lower- or mixed-case
 * suffixes resolve as formats. The same typed text can therefore resolve differently before and
 * after validation.
 */
#include "driver/item_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mqtt_driver/udrv.h"
#include "support/udrv_text.h"
#include "support/wide_text.h"

namespace mqttdrv {
namespace {

// Topic and format as one value, so each case can state its expectation for the typed path and for
// the validated path in the same shape.
struct Resolved {
    std::u16string topic;
    PayloadFormat format;
};

// The path of an item: the user types header and address, the host validates both (which may
// rewrite them), and the driver resolves what is left.
std::optional<Resolved> ValidateThenResolve(std::u16string header, std::u16string address) {
    // The validators take a mutable buffer through data() and may shorten it in place. The strings
    // here are copies, so those rewrites stay local. Any nonzero code rejects the whole item.
    if (UDrvValidHeaderW(header.data()) != 0) return std::nullopt;
    if (UDrvValidAddressExW(address.data()) != 0) return std::nullopt;
    // Passing c_str() makes ResolveTopic see the text only up to the terminator a validator wrote.
    // The string's own size stays unchanged after a cut, e.g. 3000 units when only 1023 remain.
    const FormattedTopic t = ResolveTopic(address.c_str(), header.c_str());
    return Resolved{t.topic, t.format};
}

TEST(ItemAddressTest, ResolvesTopicAndFormat) {
    struct Case {
        std::u16string header;
        std::u16string address;
        Resolved typed;                     // resolved as typed
        std::optional<Resolved> validated;  // resolved after validation; nullopt: rejected
    };
    const auto plain = PayloadFormat::Plain;
    const auto hex = PayloadFormat::Hex;
    const auto utf8 = PayloadFormat::Utf8;
    // Typed, all 3000 units reach the topic. After validation only 1023 remain, so "x|hex"
    // resolves to 1023 h's plus "x" with the Hex format.
    const std::u16string longHeader(3000, u'h');
    // A suffix may straddle the join: "a|UT" + "F8" joins to "a|UTF8", which gives topic "a" and
    // Utf8. "a|H" + "ex" joins to "a|Hex", which is no exact suffix and stays plain.
    const std::vector<Case> cases = {
        {u"plant/line1/",
         u"temp|str",
         {u"plant/line1/temp|str", plain},
         Resolved{u"plant/line1/temp", plain}},
        {u"dev/", u"raw|Hex", {u"dev/raw|Hex", plain}, Resolved{u"dev/raw", hex}},
        {u"", u"temp|STR", {u"temp", plain}, Resolved{u"temp", plain}},
        {u"plant/", u"", {u"plant/", plain}, Resolved{u"plant/", plain}},
        {u"", u"", {u"", plain}, Resolved{u"", plain}},
        {u"", u"|HEX", {u"", hex}, Resolved{u"", hex}},
        {u"", u"a|STRx", {u"a|STRx", plain}, Resolved{u"a|STRx", plain}},
        {u"plant/", u"temp|utf8", {u"plant/temp|utf8", plain}, Resolved{u"plant/temp", utf8}},
        {u"plant/", u"temp|Utf8", {u"plant/temp|Utf8", plain}, Resolved{u"plant/temp", utf8}},
        {u"", u"|UTF8", {u"", utf8}, Resolved{u"", utf8}},
        {u"", u"a|UTF8x", {u"a|UTF8x", plain}, Resolved{u"a|UTF8x", plain}},
        {u"", u"a|UTF-8", {u"a|UTF-8", plain}, Resolved{u"a|UTF-8", plain}},
        {u"a|UT", u"F8", {u"a", utf8}, Resolved{u"a", utf8}},
        // No separator is inserted; a suffix may straddle header and address.
        {u"plant", u"temp", {u"planttemp", plain}, Resolved{u"planttemp", plain}},
        {u"a|S", u"TR", {u"a", plain}, Resolved{u"a", plain}},
        {u"a|H", u"ex", {u"a|Hex", plain}, Resolved{u"a|Hex", plain}},
        {u"dev|HEX", u"/x", {u"dev|HEX/x", plain}, Resolved{u"dev|HEX/x", plain}},
        // Wildcards cannot name an item.
        {u"site/#", u"x", {u"site/#x", plain}, std::nullopt},
        {u"s/", u"sensors/+/temp", {u"s/sensors/+/temp", plain}, std::nullopt},
        // Characters beyond ASCII are kept as typed: U+012B is no '+', U+20AC stays a euro sign,
        // and U+0100 cuts nothing short.
        {u"s/", u"\u012B", {u"s/\u012B", plain}, Resolved{u"s/\u012B", plain}},
        {u"s/", u"temp\u20AC|hex", {u"s/temp\u20AC|hex", plain}, Resolved{u"s/temp\u20AC", hex}},
        {u"s/",
         u"temp\u0100xyz|str",
         {u"s/temp\u0100xyz|str", plain},
         Resolved{u"s/temp\u0100xyz", plain}},
        // Validation writes back at most 1023 characters.
        {longHeader,
         u"x|hex",
         {std::u16string(3000, u'h') + u"x|hex", plain},
         Resolved{std::u16string(1023, u'h') + u"x", hex}},
    };
    // Each case runs twice, first on the raw text and then after validation. ASSERT_EQ on
    // acceptance returns from the whole test, so a case that is wrongly accepted or refused ends
    // the test.
    for (const Case& c : cases) {
        // Only the first 20 units of the header go into the trace, so the 3000-unit header does
        // not flood the output.
        SCOPED_TRACE(testsupport::U8(c.header.substr(0, 20) + u" + " + c.address));
        // ResolveTopic takes the address first and the header second.
        const FormattedTopic typed = ResolveTopic(c.address, c.header);
        EXPECT_EQ(typed.topic, c.typed.topic);
        EXPECT_EQ(typed.format, c.typed.format);
        const std::optional<Resolved> validated = ValidateThenResolve(c.header, c.address);
        ASSERT_EQ(validated.has_value(), c.validated.has_value());
        if (!validated) continue;
        EXPECT_EQ(validated->topic, c.validated->topic);
        EXPECT_EQ(validated->format, c.validated->format);
    }
}

// The joined text is passed as the address with an empty header and no validation, so only suffix
// selection is exercised.
TEST(ItemAddressTest, SelectsFormatByTheExactSuffix) {
    struct Case {
        std::u16string joined;
        std::u16string topic;
        PayloadFormat format;
    };
    // Only the last suffix is stripped, e.g. "a|STR|HEX" gives topic "a|STR" and Hex. The final
    // case, built with an explicit length of 6, keeps its zero unit in the topic, so resolution
    // goes by the string's length, not by a terminator.
    const std::vector<Case> cases = {
        {u"plant/line1/temp|STR", u"plant/line1/temp", PayloadFormat::Plain},
        {u"dev/raw|HEX", u"dev/raw", PayloadFormat::Hex},
        {u"plant/temp", u"plant/temp", PayloadFormat::Plain},
        {u"|HEX", u"", PayloadFormat::Hex},
        {u"|STR", u"", PayloadFormat::Plain},
        {u"HEX", u"HEX", PayloadFormat::Plain},
        {u"", u"", PayloadFormat::Plain},
        // Only the exact upper-case suffix counts; anything else is part of the topic.
        {u"a|str", u"a|str", PayloadFormat::Plain},
        {u"a|Hex", u"a|Hex", PayloadFormat::Plain},
        {u"a|STRx", u"a|STRx", PayloadFormat::Plain},
        {u"a|utf8", u"a|utf8", PayloadFormat::Plain},
        {u"s/temp|UTF8", u"s/temp", PayloadFormat::Utf8},
        {u"UTF8", u"UTF8", PayloadFormat::Plain},
        // Only the last suffix is removed.
        {u"a|HEX|STR", u"a|HEX", PayloadFormat::Plain},
        {u"a|STR|HEX", u"a|STR", PayloadFormat::Hex},
        {u"a|HEX|UTF8", u"a|HEX", PayloadFormat::Utf8},
        {std::u16string(u"a\0|HEX", 6), std::u16string(u"a\0", 2), PayloadFormat::Hex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::U8(c.joined));
        const FormattedTopic result = ResolveTopic(c.joined, u"");
        EXPECT_EQ(result.topic, c.topic);
        EXPECT_EQ(result.format, c.format);
    }
}

}  // namespace
}  // namespace mqttdrv
