/*
 * Checks ParseStation and BrokerUri against a table of UTF-16 station strings. Each case either
 * must be refused (nullopt) or must yield a host, a port, a TLS flag, a level, a retain flag and
 * the URI that BrokerUri builds from the parsed result. The cases cover each number of fields, the
 * four accepted schemes in any letter case, bracketed IPv6 hosts, very long hosts, and characters
 * wider than a byte that must not be cut down to their low byte.
 */
#include "driver/station.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "support/wide_text.h"

namespace mqttdrv {
namespace {

using testsupport::W;

// The values one valid station must produce; the loop checks each field against the same-named
// member of StationConfig.
struct Expected {
    std::string host;
    // 1883 when the station gives no port; a port field of 0, above 65535, signed or padded with a
    // blank is refused instead.
    uint16_t port;
    bool useTls;
    // Signed 32-bit because the level is passed on unchecked: "-1" stays -1, text reads as 0, and
    // out-of-range digits clamp to INT32_MIN or INT32_MAX.
    int32_t qos;
    bool retain;
    std::string uri;
};

// One table row: the raw station text and what parsing it must give.
struct StationCase {
    std::u16string station;
    std::optional<Expected> expected;  // nullopt: invalid, nothing is sent anywhere
};

TEST(StationTest, ParsesStationStrings) {
    // 5000 characters, to show that a long host is taken whole and not cut short.
    const std::string longHost(5000, 'h');
    // A lone second field is read by its text: "R" sets retain, a single 0, 1 or 2 sets the level,
    // and other digits are a port ("broker:3" gives port 3, "broker:02" gives port 2).
    const std::vector<StationCase> cases = {
        // Forms by number of fields.
        {u"broker", Expected{"broker", 1883, false, 1, false, "broker:1883"}},
        {u"broker:R", Expected{"broker", 1883, false, 1, true, "broker:1883"}},
        {u"broker:0", Expected{"broker", 1883, false, 0, false, "broker:1883"}},
        {u"broker:2", Expected{"broker", 1883, false, 2, false, "broker:1883"}},
        {u"broker:3", Expected{"broker", 3, false, 1, false, "broker:3"}},
        {u"broker:02", Expected{"broker", 2, false, 1, false, "broker:2"}},
        {u"broker:8883", Expected{"broker", 8883, false, 1, false, "broker:8883"}},
        {u"broker:65535", Expected{"broker", 65535, false, 1, false, "broker:65535"}},
        {u"broker:8883:0", Expected{"broker", 8883, false, 0, false, "broker:8883"}},
        {u"broker:8883:2", Expected{"broker", 8883, false, 2, false, "broker:8883"}},
        {u"broker:8883:0:x", Expected{"broker", 8883, false, 0, true, "broker:8883"}},
        {u"broker:8883:1:no", Expected{"broker", 8883, false, 1, true, "broker:8883"}},
        {u"10.0.0.5:1884:1:R", Expected{"10.0.0.5", 1884, false, 1, true, "10.0.0.5:1884"}},
        // The level is read like atoi and passed on unchecked; the library refuses bad ones.
        {u"h:1:5", Expected{"h", 1, false, 5, false, "h:1"}},
        {u"h:1: 2x", Expected{"h", 1, false, 2, false, "h:1"}},
        {u"h:1:-1", Expected{"h", 1, false, -1, false, "h:1"}},
        {u"h:1:x", Expected{"h", 1, false, 0, false, "h:1"}},
        {u"h:1:99999999999999", Expected{"h", 1, false, INT32_MAX, false, "h:1"}},
        {u"h:1:-99999999999999", Expected{"h", 1, false, INT32_MIN, false, "h:1"}},
        // Schemes, any letter case: a prefixed station names the same broker as its twin.
        {u"SSL://Broker:8883", Expected{"Broker", 8883, true, 1, false, "ssl://Broker:8883"}},
        {u"ssl:\\\\broker", Expected{"broker", 1883, true, 1, false, "ssl://broker:1883"}},
        {u"ssl://b:8883:1:R", Expected{"b", 8883, true, 1, true, "ssl://b:8883"}},
        {u"mqtts://h:8883", Expected{"h", 8883, true, 1, false, "ssl://h:8883"}},
        {u"MQTTS://h:8883:2", Expected{"h", 8883, true, 2, false, "ssl://h:8883"}},
        {u"tcp://h:1883", Expected{"h", 1883, false, 1, false, "h:1883"}},
        {u"TCP://h", Expected{"h", 1883, false, 1, false, "h:1883"}},
        {u"mqtt://h:1883:0:R", Expected{"h", 1883, false, 0, true, "h:1883"}},
        // IPv6 in brackets; the URI keeps them.
        {u"[::1]", Expected{"::1", 1883, false, 1, false, "[::1]:1883"}},
        {u"[::1]:1883:2", Expected{"::1", 1883, false, 2, false, "[::1]:1883"}},
        {u"ssl://[fe80::1]:8883",
         Expected{"fe80::1", 8883, true, 1, false, "ssl://[fe80::1]:8883"}},
        {u"[fe80::1%eth0]:R",
         Expected{"fe80::1%eth0", 1883, false, 1, true, "[fe80::1%eth0]:1883"}},
        // Text the library can carry is taken as typed.
        {u"caf\u00E9", Expected{"caf\xE9", 1883, false, 1, false, "caf\xE9:1883"}},
        {u"bro+ker #1", Expected{"bro+ker #1", 1883, false, 1, false, "bro+ker #1:1883"}},
        {W(longHost), Expected{longHost, 1883, false, 1, false, longHost + ":1883"}},
        // Invalid: ports that are not 1 to 65535, schemes other than the four, empty fields.
        {u"broker:r", std::nullopt},
        {u"h:abc", std::nullopt},
        {u"h:70000", std::nullopt},
        {u"h:65536", std::nullopt},
        {u"h:0:1", std::nullopt},
        {u"h:+1883", std::nullopt},
        {u"h: 1883", std::nullopt},
        {u"h:99999999999999999999", std::nullopt},
        {u"ssl://", std::nullopt},
        {u"ssl:/\\b", std::nullopt},
        {u"ws://h:80", std::nullopt},
        {u"wss://h:443", std::nullopt},
        {u"http://h", std::nullopt},
        {u"mqtt:\\\\h", std::nullopt},
        {u"tcp://", std::nullopt},
        {u"", std::nullopt},
        {u":", std::nullopt},
        {u"::::", std::nullopt},
        {u":broker", std::nullopt},
        {u"broker:", std::nullopt},
        {u"broker::1", std::nullopt},
        {u"ssl://:1883", std::nullopt},
        {u"a:b:c:d:e", std::nullopt},
        {u"::1", std::nullopt},
        {u"[]:1883", std::nullopt},
        {u"[::1", std::nullopt},
        {u"[::1]1883", std::nullopt},
        {u"[::1]:", std::nullopt},
        {u"[h]:1883", std::nullopt},
        {u"[::1]:1:2:R:x", std::nullopt},
        {u"h]:1883", std::nullopt},
        {std::u16string(5000, u':'), std::nullopt},
        {u"ssl://" + std::u16string(4000, u':'), std::nullopt},
        // Characters whose low byte would change the meaning (U+013A -> ':', U+0100 -> zero).
        {u"broke\u013A8883", std::nullopt},
        {u"bro\u0100ker", std::nullopt},
        {u"broker:8883:1:\u20AC", std::nullopt},
        {std::u16string(u"bro\0ker", 7), std::nullopt},
    };
    for (const StationCase& c : cases) {
        // Only the first 40 code units, converted to UTF-8, label a failure, so the 5000-character
        // cases do not flood the output.
        SCOPED_TRACE(testsupport::U8(c.station.substr(0, 40)));
        const std::optional<StationConfig> parsed = ParseStation(c.station);
        // ASSERT rather than EXPECT: after a mismatch, one side has no value and c.expected or
        // parsed would be dereferenced while empty, so the test stops here.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        // A refused station has nothing more to check.
        if (!parsed) continue;
        EXPECT_EQ(parsed->host, c.expected->host);
        EXPECT_EQ(parsed->port, c.expected->port);
        EXPECT_EQ(parsed->useTls, c.expected->useTls);
        EXPECT_EQ(parsed->qos, c.expected->qos);
        EXPECT_EQ(parsed->retain, c.expected->retain);
        // BrokerUri is given the parsed config, so this checks how the URI is formatted from the
        // fields, not the station text.
        EXPECT_EQ(BrokerUri(*parsed), c.expected->uri);
    }
}

}  // namespace
}  // namespace mqttdrv
