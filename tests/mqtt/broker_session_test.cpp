// Broker connections against a real mosquitto: connect, TLS, refusals, time-outs, loss and
// recovery, close.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>

#include "driver/driver_state.h"
#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt/broker_sessions.h"
#include "mqtt_clients.h"
#include "wide_text.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

// CPU time, user plus system, spent so far by the calling thread alone; seconds and microseconds
// are summed apart, e.g. 1 s 800000 µs and 0 s 300000 µs give 1 + 1.1 = 2.1 s.
double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The driver's log lines for a connect that worked and one that failed; tests count or await them
// verbatim, so they must match the driver's text exactly.
constexpr const char* kConnected = "Successful connection with the Broker.";
constexpr const char* kFailed = "Error. Failed to connect with the Broker.";

// Opening does not connect; the first read cycle does, and the broker's log then shows the
// configured client id and keep-alive k17.
TEST(BrokerSession, ConnectsOnFirstReadWithTheConfiguredOptionsAndClosesCleanly) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    SettingsOptions options;
    options.keepAliveSeconds = 17;
    options.clientId = "udrv-test-client";
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);

    AddressList items({u"a"});
    hoststandin::ItemRecordArray records(1);
    const ReadOutcome outcome = ReadCycle(W(broker.Station()), u"plant/", items, records);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(WaitForLogLine(kConnected));
    // mosquitto reports clean session and keep-alive of each new client.
    EXPECT_TRUE(broker.WaitForLog("as udrv-test-client (p2, c1, k17)", std::chrono::seconds(5)))
        << broker.LogText();
    // One session for the one broker; closing the driver disconnects it once and empties the
    // table.
    EXPECT_EQ(mqttdrv::TheDriverState().sessions.Table().Size(), 1u);

    UDrvClose();
    EXPECT_EQ(CountLogLines("Successful disconnection."), 1);
    EXPECT_EQ(mqttdrv::TheDriverState().sessions.Table().Size(), 0u);
    EXPECT_TRUE(broker.WaitForLog("udrv-test-client disconnected", std::chrono::seconds(5)));
}

TEST(BrokerSession, EmptyClientIdUsesTheHostName) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    ASSERT_EQ(OpenWithDocument(SettingsDocument()), 0);
    AddressList items({u"a"});
    hoststandin::ItemRecordArray records(1);
    EXPECT_EQ(ReadCycle(W(broker.Station()), u"", items, records).status, 0);
    // The zeroed buffer and the size less one keep the name terminated even if it is cut short.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(mqttdrv::TheDriverState().sessions.Parameters().clientId, host);
}

TEST(BrokerSession, TlsConnectsWithTheCaFileBelowAppPath) {
    BrokerOptions brokerOptions;
    brokerOptions.tls = true;
    MosquittoBroker broker(brokerOptions);
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    const std::string caFile = broker.CaFile();
    // The CA file is split into folder and file name, so the driver can find it only by joining
    // the two.
    const std::string directory = caFile.substr(0, caFile.rfind('/'));
    const std::string name = caFile.substr(caFile.rfind('/') + 1);
    SettingsOptions options;
    options.appPath = directory;  // joined as AppPath + "//" + ca_file_path
    options.extraMembers = ",\"ca_file_path\":\"" + name + "\"";
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);

    AddressList items({u"secure/t"});
    hoststandin::ItemRecordArray records(1);
    // Upper-case prefix: still TLS.
    const std::u16string station = u"SSL://127.0.0.1:" + W(std::to_string(broker.TlsPort()));
    ASSERT_EQ(ReadCycle(station, u"", items, records).status, 0) << broker.LogText();
    // The publish is not retained, so it waits until the driver's subscription shows in the
    // broker's log; sent earlier, the message would be lost.
    ASSERT_TRUE(WaitForSubscription(broker, "secure/t"));
    ASSERT_TRUE(RunMosquittoPub(broker.TlsEndpoint(), "secure/t", "over tls"));
    // Reads repeat until item 0 turns good, since the message reaches the driver some time after
    // the publish returns.
    ASSERT_TRUE(ReadUntilGood(station, u"", items, records, 0));
    EXPECT_EQ(records.Text(0), u"over tls");
}

TEST(BrokerSession, TlsTakesAnAbsoluteCaFileAsItIs) {
    BrokerOptions brokerOptions;
    brokerOptions.tls = true;
    MosquittoBroker broker(brokerOptions);
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    SettingsOptions options;
    options.appPath = "/nonexistent/project";  // must not be put in front of an absolute path
    options.extraMembers = ",\"ca_file_path\":\"" + broker.CaFile() + "\"";
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    AddressList items({u"secure/abs"});
    hoststandin::ItemRecordArray records(1);
    const std::u16string station = u"ssl://127.0.0.1:" + W(std::to_string(broker.TlsPort()));
    EXPECT_EQ(ReadCycle(station, u"", items, records).status, 0) << broker.LogText();
}

// The keep-alive the protocol carries runs from 0 to 65535: -5 becomes k0 and 70000 becomes
// k65535. Each case has its own client id so its log line cannot match the other's, and closing
// between cases makes the next open connect anew.
TEST(BrokerSession, KeepAliveOutsideWhatTheProtocolCarriesIsClamped) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    struct Case {
        int keepAlive;
        std::string seen;
    };
    for (const Case& c : {Case{-5, "(p2, c1, k0)"}, Case{70000, "(p2, c1, k65535)"}}) {
        SettingsOptions options;
        options.keepAliveSeconds = c.keepAlive;
        options.clientId = "keepalive-" + std::to_string(c.keepAlive);
        ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
        AddressList items({u"k"});
        hoststandin::ItemRecordArray records(1);
        EXPECT_EQ(ReadCycle(W(broker.Station()), u"", items, records).status, 0);
        EXPECT_TRUE(
            broker.WaitForLog("as " + options.clientId + " " + c.seen, std::chrono::seconds(5)))
            << broker.LogText();
        UDrvClose();
    }
}

TEST(BrokerSession, PlainAndTlsToTheSameHostAndPortAreTwoClients) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    SettingsOptions options;
    // The CA path names no file; the plain connection does not need it.
    options.extraMembers = ",\"ca_file_path\":\"no-such-ca.pem\"";
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    const std::u16string port = W(std::to_string(broker.Port()));
    EXPECT_EQ(ReadCycle(u"127.0.0.1:" + port, u"", items, records).status, 0);
    // A TLS handshake with a plain listener cannot succeed.
    EXPECT_EQ(ReadCycle(u"ssl://127.0.0.1:" + port, u"", items, records).status, 4);
    // The scheme is part of what tells sessions apart: the failed TLS client stays in the table
    // beside the plain one.
    EXPECT_EQ(mqttdrv::TheDriverState().sessions.Table().Size(), 2u);
}

// The closed port refuses at once. With a 5000 ms time-out, each attempt must end in under 4000
// ms, so the wait ended on the refusal, and each adds exactly one failure line.
TEST(BrokerSession, RefusedConnectEndsTheWaitAtOnceWithOneFailurePerAttempt) {
    SettingsOptions options;
    options.timeoutStartRxMs = 5000;
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    const std::u16string station = u"127.0.0.1:" + W(std::to_string(ClosedPort()));
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto start = Clock::now();
        EXPECT_EQ(ReadCycle(station, u"", items, records).status, 4);
        // The library reported the failure long before the time-out: the host's thread is free
        // again as soon as it did.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4000));
        EXPECT_EQ(CountLogLines(kFailed), attempt);
    }
    // The client stays and is connected again (same handle) by each read.
    EXPECT_EQ(mqttdrv::TheDriverState().sessions.Table().Size(), 1u);
    EXPECT_EQ(CountLogLines(kConnected), 0);
}

// The silent listener takes the TCP connection but the connect never completes, so the read waits
// the whole 2000 ms; the 6000 ms bound catches a wait that runs on, and under half a second of CPU
// shows it did not spin.
TEST(BrokerSession, SilentBrokerGivesStatusFourAfterTheFullWait) {
    SilentListener silent;
    ASSERT_TRUE(silent.IsListening());
    SettingsOptions options;
    options.timeoutStartRxMs = 2000;
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    const auto start = Clock::now();
    const double cpuBefore = ThreadCpuSeconds();
    EXPECT_EQ(
        ReadCycle(u"127.0.0.1:" + W(std::to_string(silent.Port())), u"", items, records).status, 4);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
    EXPECT_LT(waited, std::chrono::milliseconds(6000));
    // The waiting host thread pauses between tests instead of spinning on a core.
    EXPECT_LT(ThreadCpuSeconds() - cpuBefore, 0.5);
}

TEST(BrokerSession, CredentialsTravelOnlyWithAUserNameAndBadOnesAreRefused) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    SettingsOptions options;
    options.clientId = "cred-test";
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    // Subscribe is called on the session set directly, with a callback supplying credentials, so
    // what goes out can be checked apart from a read cycle.
    auto& sessions = mqttdrv::TheDriverState().sessions;
    const mqttdrv::BrokerAddress uri{"127.0.0.1", static_cast<uint16_t>(broker.Port()), false};
    const auto topic = mqttdrv::MqttTopic::FromText(u"t");
    ASSERT_TRUE(topic.has_value());

    // The library refuses a user name that is not UTF-8 before anything goes out.
    const mqttdrv::ConnectCredentials notUtf8{"\xff\xfe", "pw"};
    EXPECT_EQ(sessions.Subscribe(uri, *topic, 1, [&] { return notUtf8; }).outcome,
              mqttdrv::SessionOutcome::ConnectRefused);

    // A password without a user name is not sent at all.
    const mqttdrv::ConnectCredentials passwordOnly{"", "secret"};
    EXPECT_TRUE(sessions.Subscribe(uri, *topic, 1, [&] { return passwordOnly; }).Succeeded());
    // The broker adds the user name to this line when one is sent, so a line that closes right
    // after k60) shows the password went without a user name.
    EXPECT_TRUE(broker.WaitForLog("as cred-test (p2, c1, k60).", std::chrono::seconds(5)))
        << broker.LogText();
}

// Status 7 and an empty table: the station is refused before any client is made, and neither
// connect line is logged.
TEST(BrokerSession, UnknownSchemeIsAnInvalidStationThatReachesNoLibrary) {
    ASSERT_EQ(OpenWithDocument(SettingsDocument()), 0);
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    // Once host "foo" with port "//x", which the library would have read as its own scheme.
    EXPECT_EQ(ReadCycle(u"foo://x", u"", items, records).status, 7);
    EXPECT_EQ(mqttdrv::TheDriverState().sessions.Table().Size(), 0u);
    EXPECT_EQ(CountLogLines(kFailed) + CountLogLines(kConnected), 0);
}

TEST(BrokerSession, LostConnectionDropsTheCacheAndTheNextReadsRecover) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    SettingsOptions options;
    // A 3000 ms time-out keeps the read made while the broker is down short.
    options.timeoutStartRxMs = 3000;
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    const std::u16string station = W(broker.Station());
    AddressList items({u"line/temp"});
    hoststandin::ItemRecordArray records(1);
    ASSERT_EQ(ReadCycle(station, u"", items, records).status, 0);
    ASSERT_TRUE(WaitForSubscription(broker, "line/temp"));
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "line/temp", "20"));
    ASSERT_TRUE(ReadUntilGood(station, u"", items, records, 0));

    auto& state = mqttdrv::TheDriverState();
    // Stopping the broker is a lost connection to the driver: the session leaves the table at once
    // while its client waits to be destroyed.
    broker.Stop();
    ASSERT_TRUE(WaitForLogLine("MQTT Connection lost."));
    EXPECT_EQ(state.sessions.Table().Size(), 0u);
    EXPECT_EQ(state.sessions.Table().AbandonedCount(),
              1u);  // destroyed later, on the host's thread

    // While the broker is down the next read tries to connect and times out.
    EXPECT_EQ(ReadCycle(station, u"", items, records).status, 4);
    EXPECT_EQ(state.sessions.Table().AbandonedCount(), 0u);

    ASSERT_TRUE(broker.Restart()) << broker.StartError();
    // With the broker back, the same station connects again and subscribes anew.
    const ReadOutcome again = ReadCycle(station, u"", items, records);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(records.Quality(0), 0x40);  // subscribed anew: nothing arrived yet
    ASSERT_TRUE(WaitForSubscription(broker, "line/temp", 2));  // the log spans the restart
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "line/temp", "21"));
    ASSERT_TRUE(ReadUntilGood(station, u"", items, records, 0));
    EXPECT_EQ(records.Text(0), u"21");
}

}  // namespace
