// The broker fixture and the command-line clients that the driver's network tests stand on.
#include <gtest/gtest.h>

#include <chrono>

#include "support/mosquitto_broker.h"
#include "support/mqtt_clients.h"

namespace testsupport {
namespace {

using std::chrono::seconds;

PublishOptions AtQos1(bool retain) {
    PublishOptions options;
    options.qos = 1;
    options.retain = retain;
    return options;
}

TEST(BrokerFixture, DeliversTextBinaryEmptyAndRetainedPayloads) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();

    // Published before anyone subscribes: only the retained flag brings it to the subscriber.
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "fixture/kept", "old", AtQos1(true)));

    SubscribeOptions format;
    format.format = "%r %t %x";
    MosquittoSubscriber subscriber(broker, "fixture/#", format);
    ASSERT_TRUE(subscriber.IsSubscribed()) << subscriber.Output();
    ASSERT_TRUE(subscriber.WaitForLines(1, seconds(10))) << subscriber.Output();

    struct Case {
        std::string topic;
        std::string payload;
        std::string expectedLine;
    };
    const std::vector<Case> cases = {
        {"fixture/text", "hello", "0 fixture/text 68656c6c6f"},
        {"fixture/binary", std::string("a\0\n\xff", 4), "0 fixture/binary 61000aff"},
        {"fixture/empty", "", "0 fixture/empty "},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), c.topic, c.payload, AtQos1(false)))
            << c.topic;
    }
    ASSERT_TRUE(subscriber.WaitForLines(1 + cases.size(), seconds(10))) << subscriber.Output();

    const auto lines = subscriber.Lines();
    EXPECT_EQ(lines[0], "1 fixture/kept 6f6c64");
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[1 + i], cases[i].expectedLine);
}

TEST(BrokerFixture, TlsListenerTrustsGeneratedCa) {
    BrokerOptions tls;
    tls.tls = true;
    MosquittoBroker broker(tls);
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    ASSERT_FALSE(broker.CaFile().empty());
    EXPECT_EQ(broker.TlsStation(), "ssl://127.0.0.1:" + std::to_string(broker.TlsPort()));

    SubscribeOptions options;
    options.endpoint = broker.TlsEndpoint();
    MosquittoSubscriber subscriber(broker, "secure/value", options);
    ASSERT_TRUE(subscriber.IsSubscribed()) << subscriber.Output();

    std::string output;
    ASSERT_TRUE(RunMosquittoPub(broker.TlsEndpoint(), "secure/value", "42", {}, &output)) << output;
    ASSERT_TRUE(subscriber.WaitForLines(1, seconds(10))) << subscriber.Output();
    EXPECT_EQ(subscriber.Lines()[0], "secure/value 42");

    // Without the CA the server certificate is not trusted.
    BrokerEndpoint untrusted = broker.TlsEndpoint();
    untrusted.caFile = broker.Directory() + "/server.crt";
    EXPECT_FALSE(RunMosquittoPub(untrusted, "secure/value", "43"));
}

TEST(BrokerFixture, PasswordFileAdmitsOnlyKnownUsers) {
    BrokerOptions options;
    options.requirePassword = true;
    options.users = {{"alice", "first"}};
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    // Added while running: the broker must have reloaded the file.
    ASSERT_TRUE(broker.AddUser("bob", "second"));

    struct Case {
        std::string user;
        std::string password;
        bool admitted;
    };
    const std::vector<Case> cases = {
        {"alice", "first", true}, {"bob", "second", true},     {"alice", "second", false},
        {"", "", false},          {"mallory", "first", false},
    };
    for (const auto& c : cases) {
        BrokerEndpoint endpoint = broker.Endpoint();
        endpoint.user = c.user;
        endpoint.password = c.password;
        EXPECT_EQ(RunMosquittoPub(endpoint, "auth/t", "x"), c.admitted)
            << "user '" << c.user << "'";
    }
}

TEST(BrokerFixture, RestartsOnTheSamePort) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    const int port = broker.Port();

    broker.Stop();
    EXPECT_FALSE(broker.IsRunning());
    EXPECT_FALSE(CanConnect(port));

    ASSERT_TRUE(broker.Restart()) << broker.StartError();
    EXPECT_EQ(broker.Port(), port);
    MosquittoSubscriber subscriber(broker, "again/t");
    ASSERT_TRUE(subscriber.IsSubscribed());
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "again/t", "back"));
    ASSERT_TRUE(subscriber.WaitForLines(1, seconds(10)));
    EXPECT_EQ(subscriber.Lines()[0], "again/t back");
}

TEST(BrokerFixture, ClosedPortRefusesAndSilentListenerAccepts) {
    EXPECT_FALSE(CanConnect(ClosedPort()));
    SilentListener silent;
    ASSERT_TRUE(silent.IsListening());
    EXPECT_TRUE(CanConnect(silent.Port()));
}

}  // namespace
}  // namespace testsupport
