// Servers that try to get what they must not (credentials in clear, a login through a pinned CA)
// or hold the host's thread (a trickle, a TLS handshake with nothing after it), with what reaches
// them recorded on the wire and every read start timed against its time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "credentials_tool.h"
#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "probe_servers_posix.h"
#include "test_files.h"
#include "tls_certificates.h"
#include "wide_text.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 1500;
// What the driver may take past the time-out for its diagnosis and housekeeping.
constexpr auto kGrace = std::chrono::milliseconds(200);

std::string LogText() { return ::testing::PrintToString(LogLinesUtf8()); }

int LinesWith(const std::string& part) {
    int found = 0;
    for (const std::string& line : LogLinesUtf8()) found += line.find(part) != std::string::npos;
    return found;
}

struct TimedRead {
    int32_t status = -1;
    Clock::duration took{};
};

TimedRead TimedReadOnce(const std::string& station) {
    AddressList items({u"wire/value"});
    hoststandin::ItemRecordArray records(1);
    const auto start = Clock::now();
    TimedRead read;
    read.status = ReadCycle(W(station), u"", items, records).status;
    read.took = Clock::now() - start;
    return read;
}

// A TLS broker that wants a password, a relay in front of it that records what the driver sends,
// and a project whose credentials the driver looks up.
class WireTest : public ::testing::Test {
  protected:
    WireTest() : home_("mqttdrv-wire-home"), project_("mqttdrv-wire-project") {}

    void SetUp() override {
        setenv("HOME", home_.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home_.Path() + "/data").c_str(), 1);
        BrokerOptions options;
        options.tls = true;
        options.serverNames = "DNS:other.example";
        options.requirePassword = true;
        options.users = {{"plant", "s3cret"}};
        broker_ = std::make_unique<MosquittoBroker>(options);
        ASSERT_TRUE(broker_->IsRunning()) << broker_->StartError();
        ASSERT_TRUE(WriteWholeFile(project_.File("ca.crt"), ReadWholeFile(broker_->CaFile())));
    }

    void StoreCredentials(const std::string& station) {
        const ToolRun run = RunCredentialsTool(
            {"set", "--project", project_.Path(), "--station", station, "--user", "plant"},
            "s3cret\n");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    void Open(const std::string& certificates = "[]") {
        SettingsOptions options;
        options.appPath = project_.Path();
        options.driverAuthentication = true;
        options.timeoutStartRxMs = kTimeoutMs;
        options.extraMembers = ",\"ca_file_path\":\"ca.crt\",\"certificates\":" + certificates;
        ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    }

    TempDirectory home_;
    TempDirectory project_;
    std::unique_ptr<MosquittoBroker> broker_;
};

// Station texts that once reached another port, or another protocol, send nothing anywhere; a
// prefixed station goes exactly where it says.
TEST_F(WireTest, StationsReachOnlyThePortTheyName) {
    const auto relay = ProbeServer::Relay(broker_->Port());
    ASSERT_TRUE(relay->IsListening());
    const std::string port = std::to_string(relay->Port());
    const std::vector<std::string> refused = {
        "ws://127.0.0.1:" + port,
        "127.0.0.1:" + std::to_string(relay->Port() + 65536),  // wraps to the relay's port
        "tcp:127.0.0.1:" + port,
        "127.0.0.1:+" + port,
    };
    for (const std::string& station : refused) StoreCredentials(station);
    StoreCredentials("tcp://127.0.0.1:" + port);
    Open();
    for (const std::string& station : refused) {
        SCOPED_TRACE(station);
        EXPECT_EQ(TimedReadOnce(station).status, 7);
    }
    EXPECT_EQ(relay->Connections(), 0);
    EXPECT_EQ(TimedReadOnce("tcp://127.0.0.1:" + port).status, 0) << LogText();
    EXPECT_EQ(relay->Received().find("s3cret") != std::string::npos, true);
}

// A pinned CA is refused at open: nothing, let alone the password, reaches a broker whose
// certificate that CA signed for another name.
TEST_F(WireTest, PinnedCaSendsNothing) {
    const auto relay = ProbeServer::Relay(broker_->TlsPort());
    ASSERT_TRUE(relay->IsListening());
    const std::string station = "ssl://127.0.0.1:" + std::to_string(relay->Port());
    StoreCredentials(station);
    Open("[{\"host\":\"127.0.0.1\",\"port\":\"" + std::to_string(relay->Port()) +
         "\",\"is_self_signed\":\"true\",\"crt_file_paths\":[\"ca.crt\"],\"tls_version\":\"\"}]");
    for (int read = 0; read < 2; ++read) EXPECT_EQ(TimedReadOnce(station).status, 4);
    EXPECT_EQ(relay->Connections(), 0);
    EXPECT_EQ(LinesWith("is a CA certificate"), 2) << LogText();  // at open, and once per change
}

// A plain station on a TLS port: the password goes out in clear at most once; once the port is
// known to speak TLS, the station is not connected again.
TEST_F(WireTest, PlainStationOnTlsPortSendsThePasswordAtMostOnce) {
    const auto relay = ProbeServer::Relay(broker_->TlsPort());
    ASSERT_TRUE(relay->IsListening());
    const std::string station = "127.0.0.1:" + std::to_string(relay->Port());
    StoreCredentials(station);
    Open();
    for (int read = 0; read < 4; ++read) {
        const TimedRead outcome = TimedReadOnce(station);
        EXPECT_EQ(outcome.status, 4);
        if (read > 0) {
            EXPECT_LT(outcome.took, std::chrono::milliseconds(500));
        }
    }
    const std::string sent = relay->Received();
    std::size_t copies = 0;
    for (std::size_t at = sent.find("s3cret"); at != std::string::npos;
         at = sent.find("s3cret", at + 1)) {
        ++copies;
    }
    EXPECT_LE(copies, 1u);
    EXPECT_EQ(LinesWith("speaks TLS"), 1) << LogText();
    EXPECT_EQ(LinesWith("was found to speak TLS"), 1) << LogText();
}

// Opens with the time-out of these tests, trusting "ca.crt" of the project folder.
int32_t OpenTrustingCaCrt(const std::string& project) {
    SettingsOptions options;
    options.appPath = project;
    options.timeoutStartRxMs = kTimeoutMs;
    options.extraMembers = ",\"ca_file_path\":\"ca.crt\",\"certificates\":[]";
    return OpenWithDocument(SettingsDocument(options));
}

// No read start waits past its time-out and a short grace, however a server stalls.
TEST(HostileServers, TrickleHoldsNoReadStartPastItsTimeOut) {
    TempDirectory project("mqttdrv-trickle");
    CertificateAuthority ca(project.Path(), "ca");
    ASSERT_TRUE(ca.IsValid());
    const auto trickle = ProbeServer::Trickle(300);
    ASSERT_TRUE(trickle->IsListening());
    ASSERT_EQ(OpenTrustingCaCrt(project.Path()), 0);
    const std::string port = std::to_string(trickle->Port());
    for (const std::string& station : {"ssl://127.0.0.1:" + port, "127.0.0.1:" + port}) {
        for (int read = 0; read < 2; ++read) {
            SCOPED_TRACE(station);
            const TimedRead outcome = TimedReadOnce(station);
            EXPECT_EQ(outcome.status, 4);
            EXPECT_LT(outcome.took, std::chrono::milliseconds(kTimeoutMs) + kGrace);
        }
    }
}

// A TLS broker that completes the handshake and then never answers: every read start ends by
// its time-out, and one stable cause is told once.
TEST(HostileServers, SilentAfterHandshakeGivesOneStableCause) {
    TempDirectory project("mqttdrv-silent-tls");
    CertificateAuthority ca(project.Path(), "ca");
    CertificateRequest request;
    request.subjectAltNames = "IP:127.0.0.1";
    const CertificateFiles server = ca.Issue(project.Path(), "server", request);
    ASSERT_TRUE(server.IsValid());
    const auto silent = ProbeServer::SilentTls(server.certificate, server.key);
    ASSERT_TRUE(silent->IsListening());
    ASSERT_EQ(OpenTrustingCaCrt(project.Path()), 0);
    const std::string station = "ssl://127.0.0.1:" + std::to_string(silent->Port());
    for (int read = 0; read < 6; ++read) {
        const TimedRead outcome = TimedReadOnce(station);
        EXPECT_EQ(outcome.status, 4);
        EXPECT_LT(outcome.took, std::chrono::milliseconds(kTimeoutMs) + kGrace);
    }
    EXPECT_EQ(LinesWith("Broker " + station + ": "), 1) << LogText();
    EXPECT_EQ(LinesWith("no MQTT answer after the TLS handshake within 1500 ms"), 1) << LogText();
    EXPECT_EQ(LinesWith("Error. Failed to connect with the Broker."), 6) << LogText();
}

}  // namespace
