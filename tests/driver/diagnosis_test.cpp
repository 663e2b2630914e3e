// What the host's log says when something goes wrong: a cause line after every failed connect
// (logged once until the cause changes), refused and downgraded subscriptions, and a publish window
// the broker never completes, which must not stall the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt_host_tool.h"
#include "scripted_broker_posix.h"
#include "wide_text.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kConnectFailed[] = "Error. Failed to connect with the Broker.";

// The log lines that hold `part`.
std::vector<std::string> LinesWith(const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : LogLinesUtf8()) {
        if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
}

void Open(int timeoutMs) {
    SettingsOptions options;
    options.timeoutStartRxMs = timeoutMs;
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
}

ReadOutcome ReadOnce(const std::string& station, const std::u16string& address = u"plant/value") {
    AddressList items({address});
    hoststandin::ItemRecordArray records(1);
    return ReadCycle(W(station), u"", items, records);
}

struct CauseCase {
    const char* name;
    std::string (*station)();  // made when the case runs
    const char* cause;         // part of the cause line
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

std::string ClosedPortStation() { return "127.0.0.1:" + std::to_string(ClosedPort()); }
std::string UnknownHostStation() { return "no-such-broker.invalid:1883"; }

class ConnectCauses : public ::testing::TestWithParam<CauseCase> {};

TEST_P(ConnectCauses, NamedOnceAcrossRepeatedReads) {
    Open(2000);
    const std::string station = GetParam().station();
    for (int read = 0; read < 3; ++read) EXPECT_EQ(ReadOnce(station).status, 4);
    const std::vector<std::string> causes = LinesWith(GetParam().cause);
    ASSERT_EQ(causes.size(), 1u) << "log:\n" << ::testing::PrintToString(LogLinesUtf8());
    EXPECT_NE(causes[0].find("Broker " + station + ": "), std::string::npos) << causes[0];
    EXPECT_EQ(CountLogLines(kConnectFailed), 3);  // the sentence itself stays, every attempt
}

INSTANTIATE_TEST_SUITE_P(
    NetworkFailures, ConnectCauses,
    ::testing::Values(CauseCase{"closed_port", ClosedPortStation,
                                "connection refused by the host: nothing listens on port"},
                      CauseCase{"unknown_host", UnknownHostStation,
                                "host name not found: \"no-such-broker.invalid\""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ConnectCause, BrokerRefusalsNameTheirConnackReason) {
    const struct {
        int code;
        const char* cause;
    } cases[] = {
        {2, "refused the client identifier"},
        {3, "server unavailable"},
        {4, "refused the user name or password"},
        {5, "not authorised"},
    };
    Open(3000);
    for (const auto& c : cases) {
        ScriptedBrokerOptions options;
        options.connackCode = c.code;
        ScriptedBroker broker(options);
        ASSERT_TRUE(broker.IsListening());
        EXPECT_EQ(ReadOnce(broker.Station()).status, 4);
        EXPECT_EQ(ReadOnce(broker.Station()).status, 4);
        EXPECT_EQ(LinesWith(c.cause).size(), 1u) << c.code << "\n"
                                                 << ::testing::PrintToString(LogLinesUtf8());
        // One login per attempt: a refusal is never tried again in MQTT 3.1.
        EXPECT_EQ(broker.Connects(), 2) << c.code;
        EXPECT_EQ(broker.Mqtt31Connects(), 0) << c.code;
    }
    // Nothing was sent to refuse: the line does not send the user to stored credentials.
    EXPECT_EQ(LinesWith("no user name was sent").size(), 2u);
}

TEST(ConnectCause, BrokerFromBeforeMqtt311IsAskedAgainInMqtt31Once) {
    Open(3000);
    ScriptedBrokerOptions options;
    options.onlyMqtt31 = true;
    ScriptedBroker old(options);
    ASSERT_TRUE(old.IsListening());
    EXPECT_EQ(ReadOnce(old.Station()).status, 0) << ::testing::PrintToString(LogLinesUtf8());
    EXPECT_EQ(old.Connects(), 2);
    EXPECT_EQ(old.Mqtt31Connects(), 1);

    // Refused in 3.1 as well: the cause is the broker's answer to that login. (Alone, since the
    // library connects a second client of a process only after seconds.)
    UDrvClose();
    Open(3000);
    options.connackCode = 5;
    ScriptedBroker refusing(options);
    ASSERT_TRUE(refusing.IsListening());
    EXPECT_EQ(ReadOnce(refusing.Station()).status, 4);
    EXPECT_EQ(refusing.Connects(), 2);
    EXPECT_EQ(LinesWith("Broker " + refusing.Station() +
                        ": refused the connection: not "
                        "authorised")
                  .size(),
              1u)
        << ::testing::PrintToString(LogLinesUtf8());
}

TEST(ConnectCause, SilentListenerIsToldOnceAfterTheWholeWait) {
    SilentListener listener;
    ASSERT_TRUE(listener.IsListening());
    Open(1500);
    const std::string station = "127.0.0.1:" + std::to_string(listener.Port());
    // Each read start ends by its time-out and a short grace; the attempt given up on never
    // decides a later one, so the cause stays one line and every read says it failed.
    for (int read = 0; read < 6; ++read) {
        const auto start = Clock::now();
        EXPECT_EQ(ReadOnce(station).status, 4);
        EXPECT_LT(Clock::now() - start, 1500ms + 200ms);
    }
    EXPECT_EQ(LinesWith("no answer to the MQTT connect within 1500 ms").size(), 1u)
        << ::testing::PrintToString(LogLinesUtf8());
    EXPECT_EQ(LinesWith("Broker " + station + ": ").size(), 1u);
    EXPECT_EQ(CountLogLines(kConnectFailed), 6);
}

TEST(ConnectCause, ToldAgainWhenTheCauseChangesAndAfterTheConnectionCameUp) {
    Open(3000);
    ScriptedBrokerOptions unavailable;
    unavailable.connackCode = 3;
    auto refusing = std::make_unique<ScriptedBroker>(unavailable);
    const std::string station = refusing->Station();
    const int port = refusing->Port();
    EXPECT_EQ(ReadOnce(station).status, 4);
    EXPECT_EQ(ReadOnce(station).status, 4);
    refusing.reset();  // nothing listens there any more
    EXPECT_EQ(ReadOnce(station).status, 4);
    EXPECT_EQ(LinesWith("server unavailable").size(), 1u);
    EXPECT_EQ(LinesWith("nothing listens on port " + std::to_string(port)).size(), 1u)
        << ::testing::PrintToString(LogLinesUtf8());
}

TEST(SubscriptionAnswers, RefusalIsLoggedOnceWithItsCodeAndTheItemStaysUncertain) {
    Open(3000);
    // 0x8F is how MQTT 5 brokers say "topic filter invalid", and some send it to 3.1.1 clients.
    for (const auto& [code, named] : {std::pair{0x80, "(SUBACK 0x80)"}, {0x8F, "(SUBACK 0x8F)"}}) {
        ScriptedBrokerOptions options;
        options.subackCode = code;
        ScriptedBroker broker(options);
        ASSERT_TRUE(broker.IsListening());
        const std::string rejected =
            "Subscription rejected by the Broker for topic: denied/" + std::to_string(code);
        AddressList items({W("denied/" + std::to_string(code))});
        hoststandin::ItemRecordArray records(1);
        for (int read = 0; read < 5; ++read) {
            EXPECT_EQ(ReadCycle(W(broker.Station()), u"", items, records).status, 0);
        }
        ASSERT_TRUE(WaitForLogLine(rejected));
        EXPECT_EQ(ReadCycle(W(broker.Station()), u"", items, records).status, 0);
        EXPECT_EQ(records.Quality(0), 0x40);
        EXPECT_EQ(CountLogLines(rejected), 1);
        EXPECT_EQ(LinesWith(named).size(), 1u) << ::testing::PrintToString(LogLinesUtf8());
    }
}

TEST(SubscriptionAnswers, LowerGrantedQosIsToldOncePerBrokerAndTopic) {
    ScriptedBrokerOptions options;
    options.subackCode = 1;
    ScriptedBroker broker(options);
    ASSERT_TRUE(broker.IsListening());
    Open(3000);
    const std::string station = broker.Station() + ":2";
    AddressList items({u"a/b"});
    hoststandin::ItemRecordArray records(1);
    ASSERT_TRUE(ReadUntilGood(W(station), u"", items, records, 0));
    EXPECT_EQ(records.Text(0), u"hello");
    EXPECT_EQ(LinesWith("granted QoS 1 for QoS 2 on topic a/b").size(), 1u)
        << ::testing::PrintToString(LogLinesUtf8());
}

int32_t WriteOnce(const std::u16string& station, const std::u16string& address,
                  const std::u16string& text = u"7") {
    hoststandin::ItemRecord value;
    value.SetText(text);
    int32_t status = -1;
    UDrvWriteItemStartW(station.c_str(), u"", address.c_str(), value.Raw(), &status);
    return status;
}

// A broker without QoS 2 answers it with the QoS 1 acknowledgement: the client library calls the
// write confirmed yet keeps it in flight, and with ten held it would send nothing more. The
// connection is made afresh before that, so every write arrives; the cause is told once.
TEST(StalledPublishWindow, Qos2AnsweredAsQos1LosesNoWrite) {
    ScriptedBrokerOptions options;
    options.qos2AnsweredWithPuback = true;
    ScriptedBroker broker(options);
    ASSERT_TRUE(broker.IsListening());
    constexpr int kTimeoutMs = 1500;
    Open(kTimeoutMs);
    const std::u16string station = W(broker.Station() + ":2");

    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(WriteOnce(station, u"w/q2"), 0);
        const auto asked = Clock::now();
        while (UDrvWriteItemFinish(0) == 0 && Clock::now() - asked < 1s)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(UDrvWriteItemFinish(0), 1) << "write " << i;
    }
    EXPECT_EQ(broker.Publishes(), 25);
    EXPECT_EQ(broker.Connects(), 3);
    EXPECT_EQ(LinesWith("answers QoS 2 publishes with the QoS 1 acknowledgement").size(), 1u)
        << ::testing::PrintToString(LogLinesUtf8());
    EXPECT_TRUE(LinesWith("publishes stayed unconfirmed").empty());

    // Close does not hang on publishes the library holds for ever.
    const auto closing = Clock::now();
    UDrvClose();
    EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(kTimeoutMs + 1000));
}

// A broker that takes publishes and answers none: the stall is told at the next read, not at
// some later write, the unconfirmed writes called what they are, before the new connection.
TEST(StalledPublishWindow, SilenceIsFoundByTimeAtTheNextRead) {
    ScriptedBrokerOptions options;
    options.publishesAnswered = false;
    ScriptedBroker broker(options);
    ASSERT_TRUE(broker.IsListening());
    constexpr int kTimeoutMs = 1500;
    constexpr auto kCycle = std::chrono::milliseconds(200);
    Open(kTimeoutMs);
    const std::u16string station = W(broker.Station() + ":1");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(WriteOnce(station, u"w/q1"), 0);
    const auto lastWrite = Clock::now();

    AddressList items({u"fresh/item"});
    hoststandin::ItemRecordArray records(1);
    while (LinesWith("publishes stayed unconfirmed").empty() &&
           Clock::now() - lastWrite < std::chrono::seconds(10)) {
        ReadCycle(station, u"", items, records);
        std::this_thread::sleep_for(kCycle);
    }
    EXPECT_LT(Clock::now() - lastWrite, std::chrono::milliseconds(kTimeoutMs) + 2 * kCycle + 300ms);
    const std::vector<std::string> stall = LinesWith("publishes stayed unconfirmed");
    ASSERT_EQ(stall.size(), 1u) << ::testing::PrintToString(LogLinesUtf8());
    for (const char* part :
         {": 5 QoS 1 publishes", "the broker stopped answering",
          "5 writes handed to the broker are not confirmed: they may or may not have reached"}) {
        EXPECT_NE(stall[0].find(part), std::string::npos) << part << "\n" << stall[0];
    }
    EXPECT_EQ(UDrvWriteItemFinish(0), 0);
    // The new connection is made after the line that says why, and reads go on over it.
    EXPECT_TRUE(ReadUntilGood(station, u"", items, records, 0));
    const std::vector<std::string> log = LogLinesUtf8();
    const auto told = std::find(log.begin(), log.end(), stall[0]);
    EXPECT_NE(std::find(told, log.end(), "Successful connection with the Broker."), log.end());
    EXPECT_EQ(broker.Connects(), 2);
}

// A broker that is slow but answers (here one answer per 100 ms, subscriptions first) keeps its
// connection, however long its publish window stays full.
TEST(StalledPublishWindow, SlowButAnsweringBrokerIsNeverDropped) {
    ScriptedBrokerOptions options;
    options.answerIntervalMs = 100;
    options.greeting.clear();
    ScriptedBroker broker(options);
    ASSERT_TRUE(broker.IsListening());
    Open(1500);
    const std::u16string station = W(broker.Station() + ":1");
    std::vector<std::u16string> topics;
    for (int i = 0; i < 30; ++i) topics.push_back(u"slow/" + W(std::to_string(i)));
    AddressList items(topics);
    hoststandin::ItemRecordArray records(topics.size());
    ASSERT_EQ(ReadCycle(station, u"", items, records).status, 0);  // 3 s of SUBACKs ahead
    for (int i = 0; i < 15; ++i) EXPECT_EQ(WriteOnce(station, u"slow/w"), 0);
    const auto burst = Clock::now();
    while (Clock::now() - burst < std::chrono::seconds(6)) {
        EXPECT_EQ(ReadCycle(station, u"", items, records).status, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(LinesWith("publishes stayed unconfirmed").empty())
        << ::testing::PrintToString(LogLinesUtf8());
    EXPECT_EQ(broker.Connects(), 1);
    EXPECT_EQ(broker.Publishes(), 15);
    EXPECT_EQ(UDrvWriteItemFinish(0), 1);
}

TEST(WriteCause, ValueThatIsNotHexIsRefusedBeforeConnecting) {
    SilentListener listener;
    ASSERT_TRUE(listener.IsListening());
    Open(3000);
    const auto start = Clock::now();
    EXPECT_EQ(WriteOnce(W("127.0.0.1:" + std::to_string(listener.Port())), u"v|HEX", u"ZZ"), 11);
    EXPECT_LT(Clock::now() - start, 500ms);
}

// RabbitMQ answers a subscription the user may not read by closing the connection: the topic is
// found, named, and left alone, so the broker's other items update.
TEST(SubscriptionAnswers, ConnectionClosedOnOneTopicIsNamedAndTheOthersUpdate) {
    ScriptedBrokerOptions options;
    options.closeOnTopic = "deny/a";
    ScriptedBroker broker(options);
    ASSERT_TRUE(broker.IsListening());
    Open(3000);
    const std::u16string station = W(broker.Station());
    AddressList items({u"deny/a", u"t/a", u"t/b"});
    hoststandin::ItemRecordArray records(3);
    const auto start = Clock::now();
    while (records.Quality(1) != 0xC0 && Clock::now() - start < std::chrono::seconds(40)) {
        ReadCycle(station, u"", items, records);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(records.Quality(1), 0xC0) << ::testing::PrintToString(LogLinesUtf8());
    ASSERT_TRUE(ReadUntilGood(station, u"", items, records, 2));
    EXPECT_EQ(records.Quality(0), 0x40);
    EXPECT_EQ(CountLogLines("Subscription rejected by the Broker for topic: deny/a"), 1);
    EXPECT_EQ(LinesWith("closed the connection when topic deny/a was subscribed").size(), 1u);
    EXPECT_TRUE(LinesWith("topic t/").empty()) << ::testing::PrintToString(LogLinesUtf8());
    // Left alone from now on: the connection stands.
    const int connects = broker.Connects();
    for (int i = 0; i < 5; ++i) ReadCycle(station, u"", items, records);
    EXPECT_EQ(broker.Connects(), connects);
}

// Close tells "Successful disconnection." only for a broker that was there to be told.
TEST(ConnectionLosses, CloseAfterTheBrokerStoppedClaimsNoDisconnection) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    Open(3000);
    AddressList items({u"gone/item"});
    hoststandin::ItemRecordArray records(1);
    ASSERT_EQ(ReadCycle(W(broker.Station()), u"", items, records).status, 0);
    ASSERT_EQ(CountLogLines("Successful connection with the Broker."), 1);
    broker.Stop();
    UDrvClose();
    EXPECT_EQ(CountLogLines("Successful disconnection."), 0)
        << ::testing::PrintToString(LogLinesUtf8());

    // A broker that went silent with writes unconfirmed is told as such at close.
    ScriptedBrokerOptions options;
    options.publishesAnswered = false;
    ScriptedBroker silent(options);
    ASSERT_TRUE(silent.IsListening());
    Open(1500);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WriteOnce(W(silent.Station() + ":1"), u"w/q1"), 0);
    std::this_thread::sleep_for(1600ms);
    UDrvClose();
    EXPECT_EQ(LinesWith("3 writes handed to the broker are not confirmed").size(), 1u)
        << ::testing::PrintToString(LogLinesUtf8());
    EXPECT_EQ(CountLogLines("Successful disconnection."), 0);
}

// A redundant pair of hosts with copied settings: each connect with the same identifier ends the
// other's connection. Told once, naming the identifier, in both processes' logs.
TEST(ConnectionLosses, ClientIdentifierTakeoverIsNamed) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    const std::string clientId = "twin-" + std::to_string(broker.Port());
    TempDirectory directory("twin");
    ChildProcess twin;
    ASSERT_TRUE(twin.Start({MqttHostPath(), "--station", broker.Station(), "--client-id", clientId,
                            "--interval-ms", "300", "--timeout-ms", "3000", "twin/item"},
                           directory.File("twin-output")));

    SettingsOptions settings;
    settings.clientId = clientId;
    ASSERT_EQ(OpenWithDocument(SettingsDocument(settings)), 0);
    const std::string named = "same client identifier \"" + clientId + "\"";
    const auto twinOutput = [&] { return ReadWholeFile(directory.File("twin-output")); };
    const std::string twinNamed = "another client with the same client identifier";  // quoted
    const auto start = Clock::now();
    while ((LinesWith(named).empty() || !Contains(twinOutput(), twinNamed)) &&
           Clock::now() - start < std::chrono::seconds(40)) {
        ReadOnce(broker.Station(), u"twin/item");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (int i = 0; i < 5; ++i) ReadOnce(broker.Station(), u"twin/item");
    twin.Stop();
    EXPECT_EQ(LinesWith(named).size(), 1u) << ::testing::PrintToString(LogLinesUtf8());
    EXPECT_GE(CountLogLines("MQTT Connection lost."), 3);
    EXPECT_TRUE(Contains(twinOutput(), twinNamed)) << twinOutput();
}

}  // namespace
