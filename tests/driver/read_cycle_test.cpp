// The read cycle against a real broker: subscriptions, cached payloads, qualities, the host's
// own values, time stamps and the two log sentences.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "driver/driver_state.h"
#include "driver_fixture.h"
#include "driver_with_broker.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt_clients.h"
#include "platform/clock.h"
#include "wide_text.h"

namespace {

using namespace testsupport;

// The two sentences a read finish logs: the first when a message arrived since the last read, the
// second when none did.
constexpr const char* kUpdated = "Topics updated.";
constexpr const char* kNoUpdate =
    "Broker did not send an updated message since last reading command.";
constexpr uint16_t kGood = 0xC0;
constexpr uint16_t kUncertain = 0x40;

class ReadCycleTest : public DriverWithBrokerTest {
  protected:
    // Publishes once the driver's subscription of the topic has reached the broker.
    bool Publish(const std::string& topic, const std::string& payload,
                 PublishOptions options = {}) {
        // Returns false if the subscription never appears, so the caller's assertion fails at the
        // publish rather than in a later read loop.
        return WaitForSubscription(broker_, topic) &&
               RunMosquittoPub(broker_.Endpoint(), topic, payload, options);
    }

    // Empty when nothing was logged, so comparing against a sentence fails instead of reading past
    // the end.
    std::string LastLogLine() {
        const auto lines = LogLinesUtf8();
        return lines.empty() ? std::string() : lines.back();
    }
};

// Item 0 carries the STR suffix and item 1 none; both start without any cached message.
TEST_F(ReadCycleTest, FirstReadSubscribesThenMessagesReadGoodAndStayGood) {
    hoststandin::ScriptedTaskInterface task;
    // The host holds a value and a fixed time stamp for id 4, index 0, which an uncertain first
    // read hands back unchanged.
    task.SetValue(4, 0, u"host value", 0x01D0000012345678ULL);
    UDrvSetDriverTaskInterface(&task);
    AddressList items({u"temp|STR", u"pressure"});
    hoststandin::ItemRecordArray records(2);

    const ReadOutcome first = ReadCycle(station_, u"plant/line1/", items, records, 5);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(records.Quality(0), kUncertain);
    EXPECT_EQ(records.Text(0), u"host value");  // the host's own value and stamp
    EXPECT_EQ(records.TimeStamp(0), 0x01D0000012345678ULL);
    EXPECT_EQ(records.Text(1), u"");                      // the host has no value for this one
    EXPECT_EQ(task.LastRequest(), std::make_pair(4, 1));  // base number 5 gives first id 4
    EXPECT_EQ(LastLogLine(), kNoUpdate);

    ASSERT_TRUE(Publish("plant/line1/temp", "21.5"));
    ASSERT_TRUE(ReadUntilGood(station_, u"plant/line1/", items, records, 0));
    EXPECT_EQ(records.Text(0), u"21.5");
    // Value type 3 for this short text; the length test below shows it becoming 4 for longer
    // texts.
    EXPECT_EQ(records.ValueType(0), 3);
    EXPECT_EQ(records.Quality(1), kUncertain);
    // Only one cycle has seen a new message so far, so the updated sentence appears exactly once.
    EXPECT_EQ(CountLogLines(kUpdated), 1);

    // No new message: still good, same payload, the other sentence.
    ReadCycle(station_, u"plant/line1/", items, records);
    EXPECT_EQ(records.Quality(0), kGood);
    EXPECT_EQ(records.Text(0), u"21.5");
    EXPECT_EQ(LastLogLine(), kNoUpdate);
}

TEST_F(ReadCycleTest, GroupsReadWithTheirIdentifierAndSurviveClose) {
    hoststandin::ScriptedTaskInterface task;
    UDrvSetDriverTaskInterface(&task);
    AddressList items({u"a", u"b"});
    UDrvAddGroupW(7, station_.c_str(), u"grp/", items.Data(), items.Count());
    int32_t status = -1;
    // A registered group is started by its number alone, and the host is asked with 7 as the id.
    ASSERT_EQ(UDrvReadGroupStartEx2(7, &status), 1);
    EXPECT_EQ(status, 0);
    hoststandin::ItemRecordArray records(2);
    UDrvReadGroupFinishExtW(records.Raw(), 0, 2);
    EXPECT_EQ(task.LastRequest(), std::make_pair(7, 1));

    ASSERT_TRUE(Publish("grp/b", "bee"));
    // Polls up to 500 times at 10 ms, about five seconds, until item b turns good.
    for (int i = 0; i < 500 && records.Quality(1) != kGood; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        UDrvReadGroupStartEx2(7, &status);
        UDrvReadGroupFinishExtW(records.Raw(), 0, 2);
    }
    EXPECT_EQ(records.Text(1), u"bee");

    UDrvClose();  // sessions go, the group stays and subscribes anew
    status = -1;
    ASSERT_EQ(UDrvReadGroupStartEx2(7, &status), 1);
    EXPECT_EQ(status, 0);
    UDrvReadGroupFinishExtW(records.Raw(), 0, 2);
    // After the close, the fresh subscription has nothing cached yet, so b is uncertain again.
    EXPECT_EQ(records.Quality(1), kUncertain);
}

TEST_F(ReadCycleTest, PayloadsKeepTheirBytesPerFormat) {
    AddressList items({u"bin|HEX", u"bin", u"empty", u"latin"});
    hoststandin::ItemRecordArray records(4);
    ASSERT_EQ(ReadCycle(station_, u"dev/", items, records).status, 0);
    // Three bytes starting with zero: as HEX they read 00FF10, while the plain item reads good
    // with empty text.
    ASSERT_TRUE(Publish("dev/bin", std::string("\x00\xFF\x10", 3)));
    ASSERT_TRUE(Publish("dev/empty", ""));
    // The byte 0xE9 is not valid UTF-8 and reaches the plain item as the single character of the
    // same value.
    ASSERT_TRUE(Publish("dev/latin", "caf\xE9"));
    ASSERT_TRUE(ReadUntilGood(station_, u"dev/", items, records, 2));
    ASSERT_TRUE(ReadUntilGood(station_, u"dev/", items, records, 3));
    EXPECT_EQ(records.Text(0), u"00FF10");
    EXPECT_EQ(records.Quality(1), kGood);
    EXPECT_EQ(records.Text(1), u"");  // the host's text ends at the first zero byte
    EXPECT_EQ(records.Text(2), u"");
    EXPECT_EQ(records.Text(3), u"caf\u00e9");
}

TEST_F(ReadCycleTest, Utf8ItemsDecodeTheirPayloadsAndEightBitItemsKeepTheBytes) {
    struct Case {
        const char* topic;
        std::string payload;
        std::u16string asUtf8;   // read through topic|UTF8
        std::u16string asPlain;  // read through the topic without a suffix
    };
    // One x plus 600 four-byte characters makes 2401 bytes, far more than a record holds.
    const std::string faces = [] {
        std::string t = "x";
        for (int i = 0; i < 600; ++i) t += "\xF0\x9F\x98\x80";
        return t;
    }();
    // Each case gives the payload bytes, the text a UTF8 item decodes from them and the text a
    // plain item shows with one character per byte; the lone 0xB0 byte is not valid UTF-8 and
    // decodes to U+FFFD.
    const std::vector<Case> cases = {
        {"deg",
         "23\xC2\xB0"
         "C",
         u"23\u00B0C", u"23\u00C2\u00B0C"},
        {"price", "12,50 \xE2\x82\xAC", u"12,50 \u20AC", u"12,50 \u00E2\u0082\u00AC"},
        {"face", "\xF0\x9F\x98\x80", u"\U0001F600", u"\u00F0\u009F\u0098\u0080"},
        {"latin",
         "23\xB0"
         "C",
         u"23\uFFFDC", u"23\u00B0C"},
        // 1 + 511 pairs fill 1023 units; the next character would need units 1024 and 1025.
        {"long", faces,
         u"x" +
             [] {
                 std::u16string t;
                 for (int i = 0; i < 511; ++i) t += u"\U0001F600";
                 return t;
             }(),
         std::u16string()},
    };
    std::vector<std::u16string> addresses;
    for (const Case& c : cases) {
        // Each topic is read twice, with and without the suffix, so item 2k is the decoded one and
        // item 2k+1 the byte-wise one.
        addresses.push_back(W(c.topic) + u"|UTF8");
        addresses.push_back(W(c.topic));
    }
    AddressList items(addresses);
    hoststandin::ItemRecordArray records(addresses.size());
    ASSERT_EQ(ReadCycle(station_, u"t/", items, records).status, 0);
    for (const Case& c : cases) ASSERT_TRUE(Publish(std::string("t/") + c.topic, c.payload));
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        ASSERT_TRUE(ReadUntilGood(station_, u"t/", items, records, i));
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].topic);
        EXPECT_EQ(records.Text(2 * k), cases[k].asUtf8);
        // The long case leaves its plain text empty because its plain item is checked by length
        // below instead.
        if (!cases[k].asPlain.empty()) {
            EXPECT_EQ(records.Text(2 * k + 1), cases[k].asPlain);
        }
    }
    // The plain long item keeps only 1024 of its 2401 byte-wise characters.
    EXPECT_EQ(records.Text(2 * 4 + 1).size(), 1024u);  // 8-bit: one character per byte
    // Each topic whose UTF-8 an 8-bit item showed byte by byte is named once over the reads;
    // Latin-1 bytes are not taken for UTF-8.
    const std::vector<std::string> lines = LogLinesUtf8();
    for (const char* topic : {"deg", "price", "face", "long", "latin"}) {
        const std::string hint = std::string("Topic t/") + topic + ": its payload is UTF-8 text";
        const auto told = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            // A hint line must start with the topic sentence and mention the |UTF8 suffix; rfind
            // at position 0 tests only the start.
            return line.rfind(hint, 0) == 0 && line.find("|UTF8 suffix") != std::string::npos;
        });
        EXPECT_EQ(told, std::string(topic) == "latin" ? 0 : 1) << topic;
    }
}

TEST_F(ReadCycleTest, HostsOwnValueKeepsItsCharactersForUtf8Items) {
    hoststandin::ScriptedTaskInterface task;
    // Both items get the same host text, but only the UTF8 item returns U+20AC whole, while the
    // STR item keeps its low byte 0xAC.
    task.SetValue(1, 0, u"12,50 \u20AC", 1);
    task.SetValue(1, 1, u"12,50 \u20AC", 1);
    UDrvSetDriverTaskInterface(&task);
    AddressList items({u"price|UTF8", u"price|STR"});
    hoststandin::ItemRecordArray records(2);
    ASSERT_EQ(ReadCycle(station_, u"", items, records, 2).status, 0);
    EXPECT_EQ(records.Quality(0), kUncertain);
    EXPECT_EQ(records.Text(0), u"12,50 \u20AC");
    EXPECT_EQ(records.Text(1), u"12,50 \u00AC");  // 8-bit text, as the item exchanges it
    UDrvSetDriverTaskInterface(nullptr);
}

TEST_F(ReadCycleTest, ValueTypeFollowsTheTextLengthAndLongPayloadsAreCut) {
    AddressList items({u"len81", u"len82", u"long|HEX"});
    hoststandin::ItemRecordArray records(3);
    ASSERT_EQ(ReadCycle(station_, u"", items, records).status, 0);
    ASSERT_TRUE(Publish("len81", std::string(81, 'x')));
    ASSERT_TRUE(Publish("len82", std::string(82, 'y')));
    ASSERT_TRUE(Publish("long", std::string(600, '\x5A')));
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(ReadUntilGood(station_, u"", items, records, i));
    // 81 characters give value type 3 and 82 give 4, so the type switches between those two
    // lengths.
    EXPECT_EQ(records.ValueType(0), 3);
    EXPECT_EQ(records.ValueType(1), 4);
    EXPECT_EQ(records.Text(1).size(), 82u);
    // 600 bytes as HEX make 1200 digits, so the cut shows on the hex text.
    EXPECT_EQ(records.Text(2).size(), 1024u);  // 1200 digits, the host gets 1024
}

TEST_F(ReadCycleTest, RetainedValueIsNotLostOnTheFirstSubscription) {
    PublishOptions retained;
    retained.retain = true;
    // Published retained before any subscription exists; the broker hands it over on subscribing,
    // so the read may wait up to 5000 ms.
    ASSERT_TRUE(RunMosquittoPub(broker_.Endpoint(), "keep/me", "retained value", retained));
    AddressList items({u"keep/me"});
    hoststandin::ItemRecordArray records(1);
    ASSERT_EQ(ReadCycle(station_, u"", items, records).status, 0);
    ASSERT_TRUE(ReadUntilGood(station_, u"", items, records, 0, 5000));
    EXPECT_EQ(records.Text(0), u"retained value");
}

TEST_F(ReadCycleTest, TwoBrokersWithTheSameTopicKeepSeparateCaches) {
    // A second broker with its own station, sharing the topic name with the first.
    MosquittoBroker second;
    ASSERT_TRUE(second.IsRunning()) << second.StartError();
    // A second client's first connect takes about 2 s in this library.
    ASSERT_EQ(OpenWithDocument(SettingsDocument()), 0);
    const std::u16string otherStation = W(second.Station());
    AddressList items({u"shared/t"});
    hoststandin::ItemRecordArray records(1);
    ASSERT_EQ(ReadCycle(station_, u"", items, records).status, 0);
    ASSERT_EQ(ReadCycle(otherStation, u"", items, records).status, 0);
    ASSERT_TRUE(Publish("shared/t", "from first"));
    ASSERT_TRUE(ReadUntilGood(station_, u"", items, records, 0));
    EXPECT_EQ(records.Text(0), u"from first");
    // The message sent to the first broker must not show up on the second station's item.
    ReadCycle(otherStation, u"", items, records);
    EXPECT_EQ(records.Quality(0), kUncertain);
    ASSERT_TRUE(WaitForSubscription(second, "shared/t"));
    ASSERT_TRUE(RunMosquittoPub(second.Endpoint(), "shared/t", "from second"));
    ASSERT_TRUE(ReadUntilGood(otherStation, u"", items, records, 0));
    EXPECT_EQ(records.Text(0), u"from second");
    // Reading the first station again gives its own cached text, not the second broker's.
    ReadCycle(station_, u"", items, records);
    EXPECT_EQ(records.Text(0), u"from first");
}

TEST_F(ReadCycleTest, MessageOnAnUnreadTopicStillCountsAsUpdated) {
    // A wildcard subscription delivers topics that no item names: nothing is stored for them.
    AddressList items({u"any/#"});
    hoststandin::ItemRecordArray records(1);
    ASSERT_EQ(ReadCycle(station_, u"", items, records).status, 0);
    ASSERT_TRUE(WaitForSubscription(broker_, "any/#"));
    ASSERT_TRUE(RunMosquittoPub(broker_.Endpoint(), "any/thing", "x"));
    ASSERT_TRUE(WaitForLogLine(kNoUpdate, 1));
    bool sawUpdate = false;
    // Reads every 10 ms, up to 500 times, until a finish logs the updated sentence even though no
    // item holds a new value.
    for (int i = 0; i < 500 && !sawUpdate; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ReadCycle(station_, u"", items, records);
        sawUpdate = LastLogLine() == kUpdated;
    }
    EXPECT_TRUE(sawUpdate);
    // The item stays uncertain because the delivered topic matches no item's name.
    EXPECT_EQ(records.Quality(0), kUncertain);
}

TEST_F(ReadCycleTest, TopicsLongerThan1024BytesAreKeptWhole) {
    // A topic of 1505 bytes, well past 1024.
    const std::string topic = "long/" + std::string(1500, 't');
    AddressList items({W(topic)});
    hoststandin::ItemRecordArray records(1);
    ASSERT_EQ(ReadCycle(station_, u"", items, records).status, 0);
    // mosquitto cuts long log lines: look for the subscription by the topic's beginning.
    ASSERT_TRUE(broker_.WaitForLog("\t" + topic.substr(0, 100), std::chrono::seconds(10)));
    ASSERT_TRUE(RunMosquittoPub(broker_.Endpoint(), topic, "reached"));
    ASSERT_TRUE(ReadUntilGood(station_, u"", items, records, 0));
    EXPECT_EQ(records.Text(0), u"reached");
}

TEST_F(ReadCycleTest, RefusedSubscriptionGivesStatusThreeAndACutRejectionLine) {
    // 200 bytes, so the rejection line that names the topic gets cut.
    const std::string topic = std::string(200, 'q');
    AddressList items({W(topic), u"never"});
    hoststandin::ItemRecordArray records(2);
    // QoS 5 is not a level the library accepts.
    const std::u16string station = station_ + u":5";
    int32_t status = 0;
    EXPECT_EQ(UDrvReadGroupStartExW(station.c_str(), u"", items.Data(), items.Count(), &status, 1),
              0);
    // A subscription the library refuses gives return 0 and status 3.
    EXPECT_EQ(status, 3);
    const auto lines = LogLinesUtf8();
    ASSERT_FALSE(lines.empty());
    const std::string expectedStart = "Subscription rejected by the Broker for topic: ";
    EXPECT_EQ(lines.back().substr(0, expectedStart.size()), expectedStart);
    // The host receives the rejection line cut to 99 characters.
    EXPECT_EQ(hoststandin::LogLines().back().size(), 99u);
    EXPECT_EQ(mqttdrv::TheDriverState().readResults.size(), 0u);  // the first item failed already
}

TEST_F(ReadCycleTest, TopicsTravelAsUtf8AndAreMatchedAsTyped) {
    // U+00B0 and U+20AC would have been narrowed to invalid UTF-8 (refused by the library) and
    // U+012B to a '+' wildcard.
    AddressList items({u"temp\u00B0C", u"price\u20AC", u"a\u012Bb"});
    hoststandin::ItemRecordArray records(3);
    ASSERT_EQ(ReadCycle(station_, u"u/", items, records).status, 0);
    ASSERT_TRUE(
        Publish("u/temp\xC2\xB0"
                "C",
                "21.5"));
    ASSERT_TRUE(Publish("u/price\xE2\x82\xAC", "3"));
    ASSERT_TRUE(
        Publish("u/a\xC4\xAB"
                "b",
                "x"));
    ASSERT_TRUE(ReadUntilGood(station_, u"u/", items, records, 2));
    ASSERT_TRUE(ReadUntilGood(station_, u"u/", items, records, 0));
    EXPECT_EQ(records.Text(0), u"21.5");
    EXPECT_EQ(records.Text(1), u"3");
    EXPECT_EQ(records.Text(2), u"x");
}

TEST_F(ReadCycleTest, ItemWithATopicNoBrokerTakesIsRefusedAloneAndTheOthersRead) {
    // An empty topic, a control character and a lone surrogate: sent, each would make the broker
    // drop the connection of every item.
    AddressList items({u"good/1", u"|HEX", u"bad\u0007", u"x\xDC00", u"good/2"});
    hoststandin::ItemRecordArray records(5);
    // Both cycles refuse the bad items again, with return 0 and status 3, and each cycle logs one
    // rejection line, two in all.
    for (int cycle = 0; cycle < 2; ++cycle) {
        const ReadOutcome outcome = ReadCycle(station_, u"", items, records);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.status, 3);
    }
    EXPECT_EQ(CountLogLines("Subscription rejected by the Broker for topic: "), 2);
    ASSERT_TRUE(Publish("good/1", "one"));
    ASSERT_TRUE(Publish("good/2", "two"));
    ASSERT_TRUE(ReadUntilGood(station_, u"", items, records, 4));
    EXPECT_EQ(records.Text(0), u"one");
    EXPECT_EQ(records.Text(4), u"two");
    // The three refused items stay uncertain while the good ones read, and the single session is
    // neither dropped nor reported lost.
    for (std::size_t bad = 1; bad <= 3; ++bad) EXPECT_EQ(records.Quality(bad), 0x40) << bad;
    EXPECT_EQ(CountLogLines("MQTT Connection lost."), 0);
    EXPECT_EQ(mqttdrv::TheDriverState().sessions.Table().Size(), 1u);
}

TEST_F(ReadCycleTest, FinishBeyondTheResultsTakesTheNothingArrivedPath) {
    hoststandin::ScriptedTaskInterface task;
    UDrvSetDriverTaskInterface(&task);
    AddressList items({u"x"});
    // Three records for one item: the two records past the results take the nothing-arrived path
    // and do not ask the host.
    hoststandin::ItemRecordArray records(3);
    int32_t status = -1;
    ASSERT_EQ(UDrvReadGroupStartExW(station_.c_str(), u"", items.Data(), 1, &status, 1), 1);
    UDrvReadGroupFinishExtW(records.Raw(), 0, 3);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(records.Quality(i), kUncertain);
    EXPECT_EQ(task.Calls(), 1);  // only the real result asks the host
}

TEST_F(ReadCycleTest, TimeStampsAreLocalWallClockTime) {
    // IST-5:30 puts local time 5 h 30 min ahead of UTC, so the stamp must be the UTC time plus
    // 19800 seconds.
    setenv("TZ", "IST-5:30", 1);
    tzset();
    AddressList items({u"stamp"});
    hoststandin::ItemRecordArray records(1);
    ASSERT_EQ(ReadCycle(station_, u"", items, records).status, 0);
    ASSERT_TRUE(Publish("stamp", "1"));
    ASSERT_TRUE(ReadUntilGood(station_, u"", items, records, 0));
    constexpr uint64_t kTicksPerSecond = 10000000ULL;
    // The Unix epoch expressed in file time ticks of 100 ns, so the current time can be compared
    // with the record's stamp.
    constexpr uint64_t kUnixEpochAsFileTime = 11644473600ULL * kTicksPerSecond;
    const uint64_t utcNow =
        kUnixEpochAsFileTime + static_cast<uint64_t>(std::time(nullptr)) * kTicksPerSecond;
    const uint64_t expected = utcNow + (5 * 3600 + 30 * 60) * kTicksPerSecond;
    const uint64_t stamp = records.TimeStamp(0);
    // Five seconds of slack cover the time between the message arriving and this check.
    EXPECT_LT(stamp > expected ? stamp - expected : expected - stamp, 5 * kTicksPerSecond);
}

TEST_F(ReadCycleTest, NegativeCountFailsWithoutTouchingTheStatus) {
    int32_t status = 77;
    // A negative count fails at once and leaves the status at 77, while a count of zero with no
    // list succeeds and sets status 0.
    EXPECT_EQ(UDrvReadGroupStartExW(station_.c_str(), u"", nullptr, -3, &status, 1), 0);
    EXPECT_EQ(status, 77);
    EXPECT_EQ(UDrvReadGroupStartExW(station_.c_str(), u"", nullptr, 0, &status, 1), 1);
    EXPECT_EQ(status, 0);
}

}  // namespace
