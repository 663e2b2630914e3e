// What may travel as a topic name.
#include "mqtt/mqtt_topic.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "wide_text.h"

namespace {

using mqttdrv::MqttTopic;

TEST(MqttTopicTest, CarriesWhatBrokersTakeAsUtf8AndRefusesTheRest) {
    struct Case {
        std::u16string text;
        std::optional<std::string> utf8;  // nullopt: refused
    };
    const std::vector<Case> cases = {
        {u"plant/line1/temp", "plant/line1/temp"},
        {u"temp\u00B0C",
         "temp\xC2\xB0"
         "C"},
        {u"\u20AC/\U0001F600", "\xE2\x82\xAC/\xF0\x9F\x98\x80"},
        {u" /a//b/ ", " /a//b/ "},  // spaces and empty levels are the broker's business
        {std::u16string(65535, u'a'), std::string(65535, 'a')},
        {u"", std::nullopt},
        {std::u16string(65536, u'a'), std::nullopt},
        {std::u16string(21846, u'\u20AC'), std::nullopt},  // 65,538 bytes in UTF-8
        {std::u16string(u"a\0b", 3), std::nullopt},
        {u"a\u0001b", std::nullopt},
        {u"a\u001Fb", std::nullopt},
        {u"a\u007Fb", std::nullopt},
        {u"a\u009Fb", std::nullopt},
        {u"a\uFDD0b", std::nullopt},
        {u"a\uFFFEb", std::nullopt},
        {u"\U0001FFFF", std::nullopt},
        {u"a\xD800", std::nullopt},
        {u"\xDC00z", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::U8(c.text.substr(0, 20)));
        const std::optional<MqttTopic> topic = MqttTopic::FromText(c.text);
        ASSERT_EQ(topic.has_value(), c.utf8.has_value());
        if (topic) {
            EXPECT_EQ(topic->Utf8(), *c.utf8);
        }
    }
}

}  // namespace
