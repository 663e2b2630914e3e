#include "driver/item_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mqtt_driver/udrv.h"
#include "support/wide_text.h"

namespace mqttdrv {
namespace {

struct Resolved {
    std::string topic;
    PayloadFormat format;
};

// The path of an item: the user types header and address, the host validates both (which may
// rewrite them), and the driver resolves what is left.
std::optional<Resolved> ValidateThenResolve(std::u16string header, std::u16string address) {
    if (UDrvValidHeaderW(header.data()) != 0) return std::nullopt;
    if (UDrvValidAddressExW(address.data()) != 0) return std::nullopt;
    const FormattedTopic t = ResolveTopic(address.c_str(), header.c_str());
    return Resolved{t.topic, t.format};
}

TEST(ItemAddressTest, ResolvesTopicAndFormat) {
    struct Case {
        std::u16string header;
        std::u16string address;
        Resolved typed;                      // resolved as typed
        std::optional<Resolved> validated;   // resolved after validation; nullopt: rejected
    };
    const auto plain = PayloadFormat::Plain;
    const auto hex = PayloadFormat::Hex;
    const std::u16string longHeader(3000, u'h');
    const std::vector<Case> cases = {
        {u"plant/line1/", u"temp|str", {"plant/line1/temp|str", plain},
         Resolved{"plant/line1/temp", plain}},
        {u"dev/", u"raw|Hex", {"dev/raw|Hex", plain}, Resolved{"dev/raw", hex}},
        {u"", u"temp|STR", {"temp", plain}, Resolved{"temp", plain}},
        {u"plant/", u"", {"plant/", plain}, Resolved{"plant/", plain}},
        {u"", u"", {"", plain}, Resolved{"", plain}},
        {u"", u"|HEX", {"", hex}, Resolved{"", hex}},
        {u"", u"a|STRx", {"a|STRx", plain}, Resolved{"a|STRx", plain}},
        // No separator is inserted; a suffix may straddle header and address.
        {u"plant", u"temp", {"planttemp", plain}, Resolved{"planttemp", plain}},
        {u"a|S", u"TR", {"a", plain}, Resolved{"a", plain}},
        {u"a|H", u"ex", {"a|Hex", plain}, Resolved{"a|Hex", plain}},
        {u"dev|HEX", u"/x", {"dev|HEX/x", plain}, Resolved{"dev|HEX/x", plain}},
        // Wildcards cannot name an item.
        {u"site/#", u"x", {"site/#x", plain}, std::nullopt},
        {u"s/", u"sensors/+/temp", {"s/sensors/+/temp", plain}, std::nullopt},
        {u"s/", u"\u012B", {"s/+", plain}, std::nullopt},
        // Wide characters are carried by their low byte.
        {u"s/", u"temp\u20AC|hex", {"s/temp\xAC|hex", plain}, Resolved{"s/temp\xAC", hex}},
        // Validation writes back at most 1023 characters.
        {longHeader, u"x|hex", {std::string(3000, 'h') + "x|hex", plain},
         Resolved{std::string(1023, 'h') + "x", hex}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::U8(c.header.substr(0, 20) + u" + " + c.address));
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

}  // namespace
}  // namespace mqttdrv
