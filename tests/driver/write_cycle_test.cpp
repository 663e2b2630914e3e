// The write cycle against a real broker, checked by a real subscriber.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt_clients.h"
#include "wide_text.h"

namespace {

using namespace testsupport;
using namespace std::chrono_literals;

// Each test starts with a running broker and a driver opened from the settings document, and ends
// with UDrvClose, so every test begins with no connection and no pending confirmation left by an
// earlier test.
class WriteCycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(broker_.IsRunning()) << broker_.StartError();
        // A return of 0 is taken as a successful open; any other value stops the test before it
        // can use the driver.
        ASSERT_EQ(OpenWithDocument(SettingsDocument()), 0);
    }
    void TearDown() override { UDrvClose(); }

    // Wraps the value in a host item record and hands it to UDrvWriteItemStartW. In these tests a
    // result of 1 means the write was taken; 0 means it was refused, and status then gives the
    // cause (2, 4 or 11 here).
    int32_t Write(const std::u16string& station, const std::u16string& header,
                  const std::u16string& address, const std::u16string& value, int32_t& status) {
        hoststandin::ItemRecord record;
        record.SetText(value);
        return UDrvWriteItemStartW(station.c_str(), header.c_str(), address.c_str(), record.Raw(),
                                   &status);
    }

    // Polls UDrvWriteItemFinish every 10 ms up to 500 times, so it waits about 5 s. It returns
    // true on the first 1, which is the confirmation of the most recent write.
    static bool WaitForConfirmation() {
        for (int i = 0; i < 500; ++i) {
            if (UDrvWriteItemFinish(0) == 1) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    MosquittoBroker broker_;
};

TEST_F(WriteCycleTest, PlainAndHexValuesArriveByteExact) {
    SubscribeOptions options;
    // %t %x prints the topic and the payload as hex, so the bytes can be checked one by one. For
    // example, the text "42" becomes 3432: the ASCII codes 0x34 and 0x32.
    options.format = "%t %x";
    MosquittoSubscriber subscriber(broker_, "tank/#", options);
    ASSERT_TRUE(subscriber.IsSubscribed());
    const std::u16string station = W(broker_.Station());
    int32_t status = -1;
    // The |STR suffix selects the format only and never reaches the topic; "tank/" + "level" gives
    // tank/level.
    ASSERT_EQ(Write(station, u"tank/", u"level|STR", u"42", status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(WaitForConfirmation());
    // Hex digits of either case are accepted and sent as raw bytes, including the zero byte:
    // 0a1B00ff arrives as 0a 1b 00 ff.
    ASSERT_EQ(Write(station, u"tank/", u"raw|HEX", u"0a1B00ff", status), 1);
    ASSERT_EQ(Write(station, u"tank/", u"latin", u"\u00e9", status), 1);  // one byte
    // An empty |HEX value sends an empty payload, which shows as nothing after the space.
    ASSERT_EQ(Write(station, u"tank/", u"empty|HEX", u"", status), 1);
    ASSERT_TRUE(subscriber.WaitForLines(4, 10s)) << subscriber.Output();
    const auto lines = subscriber.Lines();
    EXPECT_EQ(lines[0], "tank/level 3432");
    EXPECT_EQ(lines[1], "tank/raw 0a1b00ff");
    EXPECT_EQ(lines[2], "tank/latin e9");
    EXPECT_EQ(lines[3], "tank/empty ");
}

TEST_F(WriteCycleTest, ValueAtTheHostLimitIsSentAndToldOncePerItem) {
    MosquittoSubscriber subscriber(broker_, "full/#");
    ASSERT_TRUE(subscriber.IsSubscribed());
    const std::u16string station = W(broker_.Station());
    // 1024 units is the host limit; "below" sends 1023.
    const std::u16string full(1024, u'a');
    int32_t status = -1;
    // Two rounds write the same two items twice, so four messages arrive but the cut warning may
    // appear only once.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Write(station, u"full/", u"at", full, status), 1);
        ASSERT_EQ(Write(station, u"full/", u"below", full.substr(1), status), 1);
    }
    ASSERT_TRUE(subscriber.WaitForLines(4, 10s)) << subscriber.Output();
    EXPECT_EQ(subscriber.Lines()[0], "full/at " + std::string(1024, 'a'));
    const std::vector<std::string> log = LogLinesUtf8();
    // Exactly one log line starts with "Topic full/" and mentions the cut, although the at-limit
    // item was written twice.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.find("Topic full/") == 0 &&
                                       line.find("a longer value is cut") != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(log);
    // The 1023-unit value never produces such a line.
    EXPECT_EQ(log.end(), std::find_if(log.begin(), log.end(), [](const std::string& line) {
                  return line.find("Topic full/below") == 0;
              }));
}

TEST_F(WriteCycleTest, Utf8ItemsSendUtf8AndEightBitItemsRefuseWiderText) {
    SubscribeOptions options;
    options.format = "%t %x";
    MosquittoSubscriber subscriber(broker_, "text/#", options);
    ASSERT_TRUE(subscriber.IsSubscribed());
    const std::u16string station = W(broker_.Station());
    struct Case {
        const char16_t* address;
        const char16_t* value;
        int32_t result;
        int32_t status;
        const char* line;  // what the subscriber sees; nullptr: nothing is sent
    };
    // |UTF8 encodes the value as UTF-8, so ° becomes c2 b0. Without a suffix ° is one byte, b0.
    // Text beyond U+00FF in an 8-bit item is refused with status 2.
    const std::vector<Case> cases = {
        {u"deg|UTF8", u"23\u00B0C", 1, 0, "text/deg 3233c2b043"},
        {u"price|UTF8", u"12,50 \u20AC", 1, 0, "text/price 31322c353020e282ac"},
        {u"face|UTF8", u"\U0001F600", 1, 0, "text/face f09f9880"},
        {u"deg", u"23\u00B0C", 1, 0, "text/deg 3233b043"},  // 8-bit text as before
        {u"price|STR", u"12,50 \u20AC", 0, 2, nullptr},
        {u"price|STR", u"12,50 \u20AC", 0, 2, nullptr},  // the same cause: no second line
        {u"other", u"\U0001F600", 0, 2, nullptr},
        {u"raw|HEX", u"0\u0141", 0, 11, nullptr},  // U+0141's low byte is the digit A
        {u"last", u"ok", 1, 0, "text/last 6f6b"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(std::u16string(c.address) + u" = " + c.value));
        int32_t status = -1;
        EXPECT_EQ(Write(station, u"text/", c.address, c.value, status), c.result);
        EXPECT_EQ(status, c.status);
        // A refused write must leave UDrvWriteItemFinish at 0, even though the case before it was
        // confirmed.
        if (c.result == 1) {
            EXPECT_TRUE(WaitForConfirmation());
        } else {
            EXPECT_EQ(UDrvWriteItemFinish(0), 0);
        }
        if (c.line != nullptr) expected.push_back(c.line);
    }
    ASSERT_TRUE(subscriber.WaitForLines(expected.size(), 10s)) << subscriber.Output();
    // Waits 200 ms after the expected count so that a stray extra message would arrive and make
    // the exact list comparison fail.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(subscriber.Lines(), expected);
    const std::string refused =
        "Value not sent: text beyond U+00FF needs the |UTF8 suffix. Topic: ";
    // The repeated |STR case logs its refusal only once.
    EXPECT_EQ(CountLogLines(refused + "text/price"), 1);
    EXPECT_EQ(CountLogLines(refused + "text/other"), 1);
}

TEST_F(WriteCycleTest, StationQosAndRetainTravelWithTheMessage) {
    int32_t status = -1;
    // ":2:R" after the station asks for QoS 2 and retain. The empty header makes the topic just
    // "kept".
    const std::u16string station = W(broker_.Station()) + u":2:R";
    ASSERT_EQ(Write(station, u"", u"kept", u"on", status), 1);
    EXPECT_TRUE(WaitForConfirmation());
    // A subscriber that connects afterwards still gets it, flagged retained, at QoS 2.
    SubscribeOptions options;
    // %r prints the retained flag and %q the QoS, so "1 2" shows that both reached the broker.
    options.format = "%r %q %t %p";
    options.qos = 2;
    MosquittoSubscriber late(broker_, "kept", options);
    ASSERT_TRUE(late.WaitForLines(1, 10s)) << late.Output();
    EXPECT_EQ(late.Lines()[0], "1 2 kept on");

    // host:R on the default port form: retain, QoS 1.
    ASSERT_EQ(Write(u"127.0.0.1:1", u"", u"x", u"1", status), 0);  // nothing listens on port 1
    // When the broker cannot be reached, the write is refused with status 4.
    EXPECT_EQ(status, 4);
}

TEST_F(WriteCycleTest, InvalidHexSendsNothingAndClearsTheConfirmation) {
    MosquittoSubscriber subscriber(broker_, "hex/#");
    ASSERT_TRUE(subscriber.IsSubscribed());
    const std::u16string station = W(broker_.Station());
    int32_t status = -1;
    // A confirmed write comes first, so the later Finish of 0 shows that each refused write clears
    // the earlier confirmation.
    ASSERT_EQ(Write(station, u"hex/", u"ok", u"1", status), 1);
    ASSERT_TRUE(WaitForConfirmation());
    // The bad values are: non-hex letters, an odd digit count, a 0x prefix, a leading space, and a
    // sign.
    for (const char16_t* bad : {u"ZZ", u"ABC", u"0x12", u" 12", u"+1"}) {
        EXPECT_EQ(Write(station, u"hex/", u"v|HEX", bad, status), 0);
        EXPECT_EQ(status, 11);
        EXPECT_EQ(UDrvWriteItemFinish(0), 0);
    }
    ASSERT_EQ(Write(station, u"hex/", u"last", u"2", status), 1);
    ASSERT_TRUE(subscriber.WaitForLines(2, 10s));
    std::this_thread::sleep_for(200ms);
    // Only the two valid writes reach the subscriber; no refused value produced a message.
    EXPECT_EQ(subscriber.Lines(), (std::vector<std::string>{"hex/ok 1", "hex/last 2"}));
}

TEST_F(WriteCycleTest, FinishReportsZeroUntilTheBrokerConfirms) {
    const std::u16string station = W(broker_.Station());
    int32_t status = -1;
    // The first write opens the connection, so the frozen broker below already holds a live one.
    ASSERT_EQ(Write(station, u"", u"warmup", u"1", status), 1);  // connects
    ASSERT_TRUE(WaitForConfirmation());
    // A frozen broker keeps the connection but confirms nothing.
    ASSERT_EQ(kill(broker_.Pid(), SIGSTOP), 0);
    // While the broker is stopped the write is still taken with status 0, because the connection
    // is up.
    ASSERT_EQ(Write(station, u"", u"held", u"2", status), 1);
    EXPECT_EQ(status, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(UDrvWriteItemFinish(0), 0);
    ASSERT_EQ(kill(broker_.Pid(), SIGCONT), 0);
    EXPECT_TRUE(WaitForConfirmation());
}

TEST_F(WriteCycleTest, BurstOfConfirmedWritesArrivesWhole) {
    SubscribeOptions options;
    options.qos = 1;
    MosquittoSubscriber subscriber(broker_, "burst", options);
    ASSERT_TRUE(subscriber.IsSubscribed());
    // ":1" selects QoS 1 for the writes, matching the subscriber's QoS 1.
    const std::u16string station = W(broker_.Station()) + u":1";
    constexpr int kWrites = 1000;
    int32_t status = -1;
    for (int i = 0; i < kWrites; ++i) {
        ASSERT_EQ(Write(station, u"", u"burst", W(std::to_string(i)), status), 1) << i;
    }
    // One wait after the loop is enough: Finish answers only for the last of the 1000 writes.
    EXPECT_TRUE(WaitForConfirmation());
    ASSERT_TRUE(subscriber.WaitForLines(kWrites, 30s)) << subscriber.Lines().size();
    const auto lines = subscriber.Lines();
    // Lines are compared by index, so none may be lost and the order must be kept.
    for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(lines[static_cast<std::size_t>(i)], "burst " + std::to_string(i));
}

TEST_F(WriteCycleTest, UnconfirmedWritesAreThrottledAndAStalledClientIsDropped) {
    const std::u16string station = W(broker_.Station()) + u":1";
    int32_t status = -1;
    ASSERT_EQ(Write(station, u"", u"warmup", u"1", status), 1);
    ASSERT_TRUE(WaitForConfirmation());
    ASSERT_EQ(kill(broker_.Pid(), SIGSTOP), 0);
    // As many unconfirmed writes as a client may have in flight go out at once; the next one
    // waits for room until the broker has been silent for the connection time-out (3 s here),
    // then the client is dropped and said so, in words that do not call the ten "not sent": the
    // broker may well deliver them once it runs again. The waiting write itself never left.
    for (int i = 0; i < 10; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Write(station, u"held/", W(std::to_string(i)), u"x", status), 1);
        // Each of the ten in-flight writes must return within 1 s, so none of them waits for room.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Write(station, u"held/", u"late", u"x", status), 0);
    EXPECT_EQ(status, 4);
    const auto held = std::chrono::steady_clock::now() - start;
    // The 2500 ms lower bound leaves margin under the 3 s time-out; the upper bound rules out a
    // second wait.
    EXPECT_GE(held, 2500ms);
    EXPECT_LT(held, 3200ms);  // one time-out, not one to find the stall and one to reconnect
    EXPECT_EQ(CountLogLines("Broker " + broker_.Station() +
                            ": 10 QoS 1 publishes stayed unconfirmed for 3000 ms with no answer "
                            "of any kind from the broker; the broker stopped answering. The "
                            "connection is dropped and made afresh at the next read or write; 10 "
                            "writes handed to the broker are not confirmed: they may or may not "
                            "have reached the broker; 1 write that never left the driver is not "
                            "sent. Check the broker."),
              1)
        << ::testing::PrintToString(LogLinesUtf8());
    // After the drop, the waiting write that never left reports no confirmation.
    EXPECT_EQ(UDrvWriteItemFinish(0), 0);
    ASSERT_EQ(kill(broker_.Pid(), SIGCONT), 0);

    // The broker is back: writes flow again over a new connection.
    MosquittoSubscriber subscriber(broker_, "after/#");
    ASSERT_TRUE(subscriber.IsSubscribed());
    ASSERT_EQ(Write(station, u"after/", u"one", u"x", status), 1);
    EXPECT_TRUE(WaitForConfirmation());
    EXPECT_TRUE(subscriber.WaitForLines(1, 20s));
}

TEST_F(WriteCycleTest, FinishReportsTheConfirmationAtEveryQualityOfService) {
    // The payload is the QoS digit itself, so each round sends a different value to topic "q".
    for (const std::u16string qos : {u"0", u"1", u"2"}) {
        int32_t status = -1;
        ASSERT_EQ(Write(W(broker_.Station()) + u":" + qos, u"", u"q", qos, status), 1);
        EXPECT_TRUE(WaitForConfirmation()) << "QoS " << U8(qos);
    }
}

TEST_F(WriteCycleTest, FinishSpeaksOnlyForTheMostRecentWrite) {
    // Two brokers, both paused: the first one's late confirmation must not be taken for the
    // second write's.
    MosquittoBroker second;
    ASSERT_TRUE(second.IsRunning()) << second.StartError();
    const std::u16string first = W(broker_.Station()) + u":1";
    const std::u16string other = W(second.Station()) + u":1";
    int32_t status = -1;
    ASSERT_EQ(Write(first, u"", u"a", u"1", status), 1);
    // Writing once to each broker first opens both connections before either is paused.
    ASSERT_EQ(Write(other, u"", u"b", u"1", status), 1);
    ASSERT_TRUE(WaitForConfirmation());

    // The watcher subscribes after a=1 was sent and nothing is retained, so its first line is a=2.
    MosquittoSubscriber watcher(broker_, "a");
    ASSERT_TRUE(watcher.IsSubscribed());
    ASSERT_EQ(kill(broker_.Pid(), SIGSTOP), 0);
    ASSERT_EQ(Write(first, u"", u"a", u"2", status), 1);
    ASSERT_EQ(kill(second.Pid(), SIGSTOP), 0);
    ASSERT_EQ(Write(other, u"", u"b", u"2", status), 1);
    ASSERT_EQ(kill(broker_.Pid(), SIGCONT), 0);
    ASSERT_TRUE(watcher.WaitForLines(1, 10s));  // the first broker has taken and confirmed it
    std::this_thread::sleep_for(300ms);
    // The first broker has confirmed its write, but the most recent write went to the still-paused
    // second broker, so Finish must say 0.
    EXPECT_EQ(UDrvWriteItemFinish(0), 0);
    ASSERT_EQ(kill(second.Pid(), SIGCONT), 0);
    EXPECT_TRUE(WaitForConfirmation());
    // Closes the driver's connection to the second broker before `second` is destroyed at the end
    // of this body; TearDown calls UDrvClose as well.
    UDrvClose();
}

TEST_F(WriteCycleTest, TopicsAreSentAsUtf8AndBadOnesAreRefusedAlone) {
    SubscribeOptions options;
    options.format = "%t %p";
    MosquittoSubscriber subscriber(broker_, "w/#", options);
    ASSERT_TRUE(subscriber.IsSubscribed());
    const std::u16string station = W(broker_.Station());
    int32_t status = -1;
    // The ° in the address must leave as UTF-8 in the topic.
    ASSERT_EQ(Write(station, u"w/", u"temp\u00B0C|STR", u"21", status), 1);
    EXPECT_EQ(status, 0);
    // A topic the protocol cannot carry is refused here; the connection stays up.
    for (const std::u16string& bad :
         {std::u16string(u"|HEX"), std::u16string(u"a\u0001b"), std::u16string(u"x\xD800y")}) {
        EXPECT_EQ(Write(u"", u"", u"", u"", status), 0);  // invalid station: nothing confirmed
        EXPECT_EQ(Write(station, bad == u"|HEX" ? u"" : u"w/", bad, u"00", status), 0);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(UDrvWriteItemFinish(0), 0);
    }
    // The literal is split because "\x01b" would be read as a single hex escape; only the
    // control-character topic reaches the broker and is logged as rejected.
    EXPECT_EQ(CountLogLines("Publish rejected by the Broker for topic: w/a\x01"
                            "b"),
              1);
    ASSERT_EQ(Write(station, u"w/", u"after", u"ok", status), 1);
    ASSERT_TRUE(subscriber.WaitForLines(2, 10s)) << subscriber.Output();
    // Split for the same reason: "\xB0C" would join the C to the escape. The result checks the
    // UTF-8 bytes c2 b0 for °.
    EXPECT_EQ(subscriber.Lines()[0],
              "w/temp\xC2\xB0"
              "C 21");
    EXPECT_EQ(subscriber.Lines()[1], "w/after ok");
    // No "connection lost" line may appear, so the refused topics did not cost the connection.
    EXPECT_EQ(CountLogLines("MQTT Connection lost."), 0);
}

// No fixture is used, so the driver is not open here. Finish still answers 0 before any write, and
// the group calls always return 1.
TEST(WriteCycle, FinishBeforeAnyWriteIsZeroAndGroupCallsAreOne) {
    EXPECT_EQ(UDrvWriteItemFinish(0), 0);
    EXPECT_EQ(UDrvWriteGroupStartW(0), 1);
    EXPECT_EQ(UDrvWriteGroupFinish(0), 1);
}

}  // namespace
