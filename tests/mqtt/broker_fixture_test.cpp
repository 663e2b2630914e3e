// The broker fixture and the command-line clients that the driver's network tests stand on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "support/mosquitto_broker.h"
#include "support/mqtt_clients.h"
#include "support/tls_certificates.h"

namespace testsupport {
namespace {

using std::chrono::seconds;

// QoS 1 with the retain flag as asked; the delivery test uses it for the one retained message and
// for every live one.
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

    // The format prints the retain flag, the topic and the payload as hex, one line per message;
    // hex keeps binary and empty payloads on one readable line, e.g. "hello" prints as 68656c6c6f.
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
    // The binary payload is built with an explicit length of 4 because its second byte is zero;
    // its newline would split a raw line, but in hex it is just 0a. The empty payload leaves only
    // the space after the topic.
    const std::vector<Case> cases = {
        {"fixture/text", "hello", "0 fixture/text 68656c6c6f"},
        {"fixture/binary", std::string("a\0\n\xff", 4), "0 fixture/binary 61000aff"},
        {"fixture/empty", "", "0 fixture/empty "},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), c.topic, c.payload, AtQos1(false)))
            << c.topic;
    }
    // One retained line plus three live ones: four lines in all.
    ASSERT_TRUE(subscriber.WaitForLines(1 + cases.size(), seconds(10))) << subscriber.Output();

    const auto lines = subscriber.Lines();
    // Retained delivery shows flag 1, live deliveries show 0; "old" is 6f6c64 in hex.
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
    // Trusting only the server's own certificate instead of the CA that signed it leaves the chain
    // unverified, so this publish must fail.
    untrusted.caFile = broker.Directory() + "/server.crt";
    EXPECT_FALSE(RunMosquittoPub(untrusted, "secure/value", "43"));
}

// mosquitto_pub, which checks chain and name as a careful client does, is the judge of what each
// kind of server certificate gets a client to accept.
TEST(BrokerFixture, TlsServerCertificatesAreTheOnesAskedFor) {
    // Each attempt edits a fresh copy of the TLS endpoint before one publish; accepted says
    // whether that publish must succeed.
    struct Attempt {
        const char* what;
        std::function<void(BrokerEndpoint&, const MosquittoBroker&)> adjust;
        bool accepted;
    };
    // byName connects to the given host, so the name check runs against it; byNameUnchecked also
    // turns that check off, leaving the rest of the certificate to be judged.
    const auto byName = [](const char* host) {
        return [host](BrokerEndpoint& endpoint, const MosquittoBroker&) { endpoint.host = host; };
    };
    const auto byNameUnchecked = [](const char* host) {
        return [host](BrokerEndpoint& endpoint, const MosquittoBroker&) {
            endpoint.host = host;
            endpoint.checkHostName = false;
        };
    };
    // Makes the server's own certificate the only trust anchor, which only a self-signed server
    // certificate can pass.
    const auto trustingItself = [](BrokerEndpoint& endpoint, const MosquittoBroker& broker) {
        endpoint.caFile = broker.ServerCertificateFile();
    };
    struct Case {
        const char* name;
        std::string serverNames;
        ServerCertificate kind;
        std::vector<Attempt> attempts;
    };
    // Read across the cases: a name the certificate lacks is refused unless the name check is off;
    // an expired certificate is refused even then; a self-signed one fails against the CA but
    // passes when trusted directly.
    const std::vector<Case> cases = {
        {"address and name",
         "IP:127.0.0.1, DNS:localhost",
         ServerCertificate::kFromCa,
         {{"by address", byName("127.0.0.1"), true}, {"by name", byName("localhost"), true}}},
        {"another name only",
         "DNS:other.example",
         ServerCertificate::kFromCa,
         {{"by name", byName("localhost"), false},
          {"by name, unchecked", byNameUnchecked("localhost"), true}}},
        {"localhost only",
         "DNS:localhost",
         ServerCertificate::kFromCa,
         {{"by name", byName("localhost"), true}, {"by address", byName("127.0.0.1"), false}}},
        {"expired",
         "IP:127.0.0.1, DNS:localhost",
         ServerCertificate::kExpired,
         {{"by address", byName("127.0.0.1"), false},
          {"by address, unchecked", byNameUnchecked("127.0.0.1"), false}}},
        {"self-signed",
         "IP:127.0.0.1, DNS:localhost",
         ServerCertificate::kSelfSigned,
         {{"trusting the CA", byName("127.0.0.1"), false},
          {"trusting the certificate itself", trustingItself, true}}},
    };
    // A fresh broker per case, since its server certificate and names are set when it starts.
    for (const Case& c : cases) {
        BrokerOptions options;
        options.tls = true;
        options.serverNames = c.serverNames;
        options.serverCertificate = c.kind;
        MosquittoBroker broker(options);
        ASSERT_TRUE(broker.IsRunning()) << c.name << ": " << broker.StartError();
        for (const Attempt& attempt : c.attempts) {
            BrokerEndpoint endpoint = broker.TlsEndpoint();
            attempt.adjust(endpoint, broker);
            std::string output;
            // Each publish's own output goes into the failure message, naming case and attempt.
            EXPECT_EQ(RunMosquittoPub(endpoint, "t", "x", {}, &output), attempt.accepted)
                << c.name << ", " << attempt.what << ": " << output;
        }
    }
}

// A required client certificate: the client files are made in a temporary folder for this broker's
// CA, and tools.log is shown if making them failed.
TEST(BrokerFixture, RequiredClientCertificateMustComeFromTheBrokersCa) {
    BrokerOptions options;
    options.tls = true;
    options.requireClientCertificate = true;
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    TempDirectory directory("mqttdrv-client-files");
    const ClientFileSet files = MakeClientFiles(directory.Path(), *broker.Ca());
    ASSERT_TRUE(files.valid) << ReadWholeFile(directory.File("tools.log"));

    // Only certificates that chain to the broker's CA with every link present are admitted: the
    // intermediate one passes only with its chain file, and certificate and key may share one
    // file.
    const struct {
        const char* what;
        std::string certificate;
        std::string key;
        bool accepted;
    } cases[] = {
        {"none", "", "", false},
        {"from the broker's CA", files.client.certificate, files.client.key, true},
        {"certificate and key in one file", files.combined, files.combined, true},
        {"from another CA", files.foreign.certificate, files.foreign.key, false},
        {"from an intermediate CA, with its chain", files.chain, files.chained.key, true},
        {"from an intermediate CA, without its chain", files.chained.certificate, files.chained.key,
         false},
        {"expired", files.expired.certificate, files.expired.key, false},
    };
    for (const auto& c : cases) {
        BrokerEndpoint endpoint = broker.TlsEndpoint();
        endpoint.certFile = c.certificate;
        endpoint.keyFile = c.key;
        std::string output;
        EXPECT_EQ(RunMosquittoPub(endpoint, "t", "x", {}, &output), c.accepted)
            << c.what << ": " << output;
    }
}

TEST(BrokerFixture, Tls11OnlyListenerRefusesTls12) {
    BrokerOptions options;
    options.tls = true;
    options.tls11Only = true;
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    TempDirectory directory("mqttdrv-tls11");
    const std::string address = "127.0.0.1:" + std::to_string(broker.TlsPort());
    // s_client ends with 0 once the handshake is done and its input (empty) is read.
    EXPECT_NE(RunProgram({"openssl", "s_client", "-connect", address, "-tls1_2"},
                         directory.File("tls12.out"), seconds(10)),
              0)
        << ReadWholeFile(directory.File("tls12.out"));
    // A client at the MQTT client library's security level gets TLS 1.1 if it does not refuse it.
    EXPECT_EQ(RunProgram({"openssl", "s_client", "-connect", address, "-tls1_1", "-cipher",
                          "DEFAULT@SECLEVEL=1"},
                         directory.File("tls11.out"), seconds(10)),
              0)
        << ReadWholeFile(directory.File("tls11.out"));
}

// One user exists from the start and a second is added while running; a wrong password, an empty
// user and an unknown user are each refused.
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
    // The port is kept so the restart can be checked against it.
    const int port = broker.Port();

    broker.Stop();
    EXPECT_FALSE(broker.IsRunning());
    // A refused connect shows the old listener is really gone, not merely marked stopped.
    EXPECT_FALSE(CanConnect(port));

    ASSERT_TRUE(broker.Restart()) << broker.StartError();
    EXPECT_EQ(broker.Port(), port);
    // Subscribing and publishing after the restart prove the broker serves again, not only that
    // its port is open.
    MosquittoSubscriber subscriber(broker, "again/t");
    ASSERT_TRUE(subscriber.IsSubscribed());
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "again/t", "back"));
    ASSERT_TRUE(subscriber.WaitForLines(1, seconds(10)));
    EXPECT_EQ(subscriber.Lines()[0], "again/t back");
}

// The closed port must refuse a TCP connect and the silent listener must accept one; the session
// tests use this difference to tell a refusal from a time-out.
TEST(BrokerFixture, ClosedPortRefusesAndSilentListenerAccepts) {
    EXPECT_FALSE(CanConnect(ClosedPort()));
    SilentListener silent;
    ASSERT_TRUE(silent.IsListening());
    EXPECT_TRUE(CanConnect(silent.Port()));
}

}  // namespace
}  // namespace testsupport
