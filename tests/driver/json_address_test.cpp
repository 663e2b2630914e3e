// Addresses with the "|JSON<path>" suffix: how they resolve, and what the worksheet entry points
// make of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/item_address.h"
#include "mqtt_driver/udrv.h"
#include "support/udrv_text.h"
#include "support/wide_text.h"

namespace {

using mqttdrv::PayloadFormat;

TEST(JsonAddressTest, ResolvesTopicAndPath) {
    struct Case {
        std::u16string header, address;
        std::u16string topic;
        PayloadFormat format;
        std::u16string path;
        bool compiles = true;
    };
    const auto J = PayloadFormat::Json;
    const std::vector<Case> cases = {
        {u"line1/", u"meter|JSON$.power.value", u"line1/meter", J, u"$.power.value"},
        {u"", u"line1/meter|JSON$['power.total']", u"line1/meter", J, u"$['power.total']"},
        {u"line1/", u"meter|JSON/power/value", u"line1/meter", J, u"/power/value"},
        {u"line1/", u"meter|JSON$.phases[2]", u"line1/meter", J, u"$.phases[2]"},
        {u"dev|JSON", u"$", u"dev", J, u"$"},
        // The first suffix counts; what follows is the path, "|JSON" and all.
        {u"", u"m|JSON$['a|JSON$']", u"m", J, u"$['a|JSON$']"},
        {u"", u"m|JSON$.x|STR", u"m", J, u"$.x|STR", false},
        // What validation refuses resolves as a JSON item with a malformed path.
        {u"", u"m|JSON", u"m", J, u"", false},
        {u"", u"m|JSON.a", u"m", J, u".a", false},
        // No suffix: as always.
        {u"", u"m|json$.a", u"m|json$.a", PayloadFormat::Plain, u""},
        {u"", u"m|JSONP", u"m|JSONP", PayloadFormat::Plain, u""},
        {u"", u"m|JSONP|UTF8", u"m|JSONP", PayloadFormat::Utf8, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::U8(c.header + c.address));
        const mqttdrv::FormattedTopic resolved = mqttdrv::ResolveTopic(c.address, c.header);
        EXPECT_EQ(resolved.topic, c.topic);
        EXPECT_EQ(resolved.format, c.format);
        EXPECT_EQ(resolved.jsonPath, c.path);
        const mqttdrv::ItemTopic item = mqttdrv::ResolveItemTopic(c.address, c.header);
        EXPECT_EQ(item.jsonPathText, c.path);
        EXPECT_EQ(item.jsonPath != nullptr, c.format == J && c.compiles);
    }
}

TEST(JsonAddressTest, ACacheCompilesEachPathOnce) {
    mqttdrv::JsonPathCache paths;
    const auto a = mqttdrv::ResolveItemTopic(u"m|JSON$.a", u"", &paths);
    const auto b = mqttdrv::ResolveItemTopic(u"n|JSON$.a", u"", &paths);
    ASSERT_TRUE(a.jsonPath);
    EXPECT_EQ(a.jsonPath, b.jsonPath);
    EXPECT_EQ(paths.size(), 1u);
}

TEST(JsonAddressTest, ValidationWritesTheSuffixInCapitalsAndChecksThePath) {
    struct Case {
        std::u16string text;
        int32_t code;
        std::u16string after;
    };
    const std::u16string longTopic(1010, u't');
    const std::vector<Case> cases = {
        {u"meter|json$.power.value", 0, u"meter|JSON$.power.value"},
        {u"meter|Json/Power/Value", 0, u"meter|JSON/Power/Value"},
        {u"meter|JSON$['a:b|c#+']", 0, u"meter|JSON$['a:b|c#+']"},  // wildcards in a name
        {u"meter|json$['it\\'s']", 0, u"meter|JSON$['it\\'s']"},
        {u"meter|jSoN$", 0, u"meter|JSON$"},
        {u"meter|json$.phases[2]", 0, u"meter|JSON$.phases[2]"},
        {u"meter|json$['a'", 8, u"meter|json$['a'"},
        {u"meter|json$['a\\x']", 8, u"meter|json$['a\\x']"},
        {u"meter|json$.", 8, u"meter|json$."},
        {u"meter|json$..a", 8, u"meter|json$..a"},
        {u"meter|json", 8, u"meter|json"},
        {u"meter|json.a", 8, u"meter|json.a"},
        {u"meter|json/a~2", 8, u"meter|json/a~2"},
        {u"sensors/+|json$.a", 8, u"sensors/+|json$.a"},  // the topic holds a wildcard
        {u"meter|jsonp", 0, u"meter|jsonp"},              // no suffix
        // Cut to 1023: the path the host keeps must still be one.
        {longTopic + u"|json$.abcdefghij", 0, longTopic + u"|JSON$.abcdef"},
        {longTopic + u"|json$['abcdefghij']", 8, longTopic + u"|json$['abcdefghij']"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::U8(c.text.substr(0, 60)));
        for (int entry = 0; entry < 2; ++entry) {
            std::u16string buffer = c.text;
            const int32_t code = entry == 0 ? UDrvValidAddressExW(buffer.data())
                                            : UDrvValidAddressW(0, buffer.data());
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(std::u16string(buffer.c_str()), c.after);
        }
    }
    // A header may end where the address's path goes on.
    std::u16string header = u"dev|json";
    EXPECT_EQ(UDrvValidHeaderW(header.data()), 0);
    EXPECT_EQ(header, u"dev|JSON");
    std::u16string wildcard = u"dev/#|json";
    EXPECT_EQ(UDrvValidHeaderW(wildcard.data()), 9);
}

TEST(JsonAddressTest, ReferencesSplitAtTheFirstColonOnly) {
    // A name with a colon sits in the address part when the reference has a header part, or
    // when it begins with a colon.
    const std::u16string station = u"broker";
    std::u16string header(64, u'\0');
    std::u16string address(64, u'\0');
    EXPECT_EQ(UDrvGetHeaderAddressW(station.c_str(), u"line1/:x", station.c_str(),
                                    u"line1/:meter|JSON$['a:b']", header.data(), address.data()),
              1);
    EXPECT_EQ(std::u16string(header.c_str()), u"line1/");
    EXPECT_EQ(std::u16string(address.c_str()), u"meter|JSON$['a:b']");
    std::u16string bare(64, u'\0');
    UDrvGetHeaderAddressW(station.c_str(), u"x", station.c_str(), u":meter|JSON$['a:b']",
                          header.data(), bare.data());
    EXPECT_EQ(std::u16string(bare.c_str()), u"meter|JSON$['a:b']");
}

}  // namespace
