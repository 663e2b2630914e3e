// TLS end to end against real brokers: the broker's name checked unless a setting turns it off,
// the station's certificates entry put to use, TLS version minimums, and every refused connect
// named in one line of the host's log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt_clients.h"
#include "tls_certificates.h"
#include "wide_text.h"

namespace {

using namespace testsupport;

constexpr char kConnectFailed[] = "Error. Failed to connect with the Broker.";
constexpr char kStationPrefix[] = "Broker ssl://";

// One `certificates` entry; verify_host_name is left out when empty.
struct Entry {
    std::string host;
    std::string port;
    std::vector<std::string> files;
    std::string isSelfSigned = "false";
    std::string tlsVersion;
    std::string verifyHostName;  // empty: absent
};

struct TlsSettings {
    // The last keys are left out where they are absent.
    TlsSettings(std::string caFile_ = {}, std::vector<Entry> entries_ = {},
                std::string verifyHostName_ = {}, std::string useOsTrustStore_ = {})
        : caFile(std::move(caFile_)),
          entries(std::move(entries_)),
          verifyHostName(std::move(verifyHostName_)),
          useOsTrustStore(std::move(useOsTrustStore_)) {}

    std::string caFile;  // relative to the files folder (AppPath), or absolute; empty: absent
    std::vector<Entry> entries;
    std::string verifyHostName;   // top level; empty: absent
    std::string useOsTrustStore;  // empty: absent
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Members(const TlsSettings& settings) {
    std::string json =
        settings.caFile.empty() ? "" : ",\"ca_file_path\":" + Quoted(settings.caFile);
    if (!settings.useOsTrustStore.empty()) {
        json += ",\"use_os_trust_store\":" + Quoted(settings.useOsTrustStore);
    }
    if (!settings.verifyHostName.empty()) {
        json += ",\"verify_host_name\":" + Quoted(settings.verifyHostName);
    }
    if (settings.entries.empty()) return json;
    json += ",\"certificates\":[";
    for (std::size_t i = 0; i < settings.entries.size(); ++i) {
        const Entry& entry = settings.entries[i];
        json += std::string(i == 0 ? "" : ",") + "{\"host\":" + Quoted(entry.host) +
                ",\"port\":" + Quoted(entry.port) +
                ",\"is_self_signed\":" + Quoted(entry.isSelfSigned) +
                ",\"tls_version\":" + Quoted(entry.tlsVersion) + ",\"crt_file_paths\":[";
        for (std::size_t f = 0; f < entry.files.size(); ++f) {
            json += (f == 0 ? "" : ",") + Quoted(entry.files[f]);
        }
        json += "]";
        if (!entry.verifyHostName.empty()) {
            json += ",\"verify_host_name\":" + Quoted(entry.verifyHostName);
        }
        json += "}";
    }
    return json + "]";
}

// A broker with a TLS listener, and a folder (the project's AppPath) holding what users hand
// over: "ca.crt" (the broker's CA), "broker.crt" (the certificate the broker presents) and the
// files of MakeClientFiles (ClientFileSet names them), all named relative to the folder.
class TlsScene {
  public:
    explicit TlsScene(BrokerOptions options)
        : broker_(WithTls(std::move(options))), files_("mqttdrv-tls-files") {
        if (!broker_.IsRunning()) {
            error_ = "broker: " + broker_.StartError();
            return;
        }
        set_ = MakeClientFiles(files_.Path(), *broker_.Ca());
        if (!set_.valid ||
            !WriteWholeFile(files_.File("ca.crt"), ReadWholeFile(broker_.CaFile())) ||
            !WriteWholeFile(files_.File("broker.crt"),
                            ReadWholeFile(broker_.ServerCertificateFile()))) {
            error_ = "client files: " + ReadWholeFile(files_.File("tools.log"));
        }
    }
    ~TlsScene() {
        if (::testing::Test::HasFailure()) files_.Keep();
    }

    const std::string& Error() const { return error_; }
    MosquittoBroker& Broker() { return broker_; }
    std::string Files() const { return files_.Path(); }
    std::string TlsPort() const { return std::to_string(broker_.TlsPort()); }
    std::string Station(const std::string& host) const { return "ssl://" + host + ":" + TlsPort(); }

    int32_t Open(const TlsSettings& settings) const {
        SettingsOptions options;
        options.appPath = files_.Path();
        options.extraMembers = Members(settings);
        return OpenWithDocument(SettingsDocument(options));
    }

  private:
    static BrokerOptions WithTls(BrokerOptions options) {
        options.tls = true;
        return options;
    }

    MosquittoBroker broker_;
    TempDirectory files_;
    ClientFileSet set_;
    std::string error_;
};

std::string LogText() { return ::testing::PrintToString(LogLinesUtf8()); }

std::vector<std::string> LinesWith(const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : LogLinesUtf8()) {
        if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
}

ReadOutcome ReadOnce(const std::string& station, const std::u16string& address = u"tls/value") {
    AddressList items({address});
    hoststandin::ItemRecordArray records(1);
    return ReadCycle(W(station), u"", items, records);
}

// The station reads good values: status 0, and a value published on the broker's plain
// listener reaches the driver over TLS with quality 192.
void ExpectConnected(MosquittoBroker& broker, const std::string& station) {
    AddressList items({u"tls/value"});
    hoststandin::ItemRecordArray records(1);
    ASSERT_EQ(ReadCycle(W(station), u"", items, records).status, 0) << LogText() << "\n"
                                                                    << broker.LogText();
    ASSERT_TRUE(WaitForSubscription(broker, "tls/value"));
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "tls/value", "sealed"));
    ASSERT_TRUE(ReadUntilGood(W(station), u"", items, records, 0)) << LogText();
    EXPECT_EQ(records.Text(0), u"sealed");
}

// Exactly one line about the station holds all `parts` (the first one picks it), after the
// sentence of a failed connect. A fault the open can see (a bad CA file) may also have been told
// by the open, once.
void ExpectOneCauseLine(const std::vector<std::string>& parts,
                        const std::string& stationPrefix = kStationPrefix) {
    std::vector<std::string> causes;
    for (const std::string& line : LinesWith(parts.front())) {
        EXPECT_EQ(CountLogLines(line), 1) << "repeated: " << line;
        if (line.rfind(stationPrefix, 0) == 0) causes.push_back(line);
    }
    ASSERT_EQ(causes.size(), 1u) << "\"" << parts.front() << "\" in\n" << LogText();
    const std::string& line = causes.front();
    for (const std::string& part : parts) {
        EXPECT_NE(line.find(part), std::string::npos) << "\"" << part << "\" in " << line;
    }
    const std::vector<std::string> lines = LogLinesUtf8();
    std::size_t failed = lines.size();
    std::size_t cause = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (failed == lines.size() && lines[i] == kConnectFailed) failed = i;
        if (lines[i] == line) cause = i;
    }
    EXPECT_LT(failed, cause) << LogText();
}

// ---- Connects and their causes, one broker per case ----

struct TlsCase {
    const char* name;
    BrokerOptions broker;
    const char* host;  // how the station names the broker
    std::function<TlsSettings(const TlsScene&)> settings;
    int status;                      // 0: connected, and a published value reaches the driver
    std::vector<std::string> cause;  // status 4: the parts of its one cause line
    std::string note;                // status 0: a part of exactly one line, if any
};

void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }

BrokerOptions Names(const std::string& serverNames) {
    BrokerOptions options;
    options.serverNames = serverNames;
    return options;
}

BrokerOptions Certificate(ServerCertificate kind) {
    BrokerOptions options;
    options.serverCertificate = kind;
    return options;
}

BrokerOptions WantingClientCertificate() {
    BrokerOptions options;
    options.requireClientCertificate = true;
    return options;
}

BrokerOptions Tls11Only() {
    BrokerOptions options;
    options.tls11Only = true;
    return options;
}

BrokerOptions SelfSignedNaming(const std::string& serverNames) {
    BrokerOptions options = Certificate(ServerCertificate::kSelfSigned);
    options.serverNames = serverNames;
    return options;
}

// An entry for 127.0.0.1 pinning `files`, and a CA file that trusts nothing of the broker's.
std::function<TlsSettings(const TlsScene&)> Pinned(std::vector<std::string> files,
                                                   const std::string& verifyHostName) {
    return [=](const TlsScene& scene) {
        return TlsSettings{"other-ca.crt",
                           {{"127.0.0.1", scene.TlsPort(), files, "true", "", verifyHostName}},
                           ""};
    };
}

// Trust in the broker's CA, and no entries.
TlsSettings CaOnly(const TlsScene&) { return {"ca.crt", {}, ""}; }

std::function<TlsSettings(const TlsScene&)> WithCaFile(const std::string& file) {
    return [file](const TlsScene&) { return TlsSettings{file, {}, ""}; };
}

// The broker's CA and one entry for the broker as reached at `host`.
std::function<TlsSettings(const TlsScene&)> WithEntry(const std::string& host,
                                                      std::vector<std::string> files,
                                                      const std::string& tlsVersion = "",
                                                      const std::string& verifyHostName = "") {
    return [=](const TlsScene& scene) {
        return TlsSettings{
            "ca.crt", {{host, scene.TlsPort(), files, "false", tlsVersion, verifyHostName}}, ""};
    };
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

class TlsConnect : public ::testing::TestWithParam<TlsCase> {};

TEST_P(TlsConnect, EndsAsTheCertificatesAndSettingsSay) {
    const TlsCase& c = GetParam();
    TlsScene scene(c.broker);
    ASSERT_EQ(scene.Error(), "");
    ASSERT_EQ(scene.Open(c.settings(scene)), 0) << LogText();
    const std::string station = scene.Station(c.host);
    if (c.status == 0) {
        ExpectConnected(scene.Broker(), station);
        if (!c.note.empty()) {
            EXPECT_EQ(LinesWith(c.note).size(), 1u) << LogText();
        }
        return;
    }
    // A second read with the same cause must not repeat the line.
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(ReadOnce(station).status, c.status) << read << "\n" << LogText();
    }
    ExpectOneCauseLine(c.cause);
    // Neither the client library nor the driver's own handshake got as far as an MQTT connect
    // with a broker that failed the checks.
    EXPECT_FALSE(scene.Broker().WaitForLog("New client connected", std::chrono::milliseconds(50)))
        << scene.Broker().LogText();
}

const char* const kNameCheckOff = "verify_host_name";

INSTANTIATE_TEST_SUITE_P(
    HostName, TlsConnect,
    ::testing::Values(
        TlsCase{"address_in_ip_names", {}, "127.0.0.1", CaOnly, 0, {}, ""},
        TlsCase{"name_in_dns_names", {}, "localhost", CaOnly, 0, {}, ""},
        TlsCase{
            "name_only_reached_by_name", Names("DNS:localhost"), "localhost", CaOnly, 0, {}, ""},
        TlsCase{"other_name_reached_as_localhost",
                Names("DNS:other.example"),
                "localhost",
                CaOnly,
                4,
                {"the broker's certificate does not name \"localhost\"", kNameCheckOff},
                ""},
        TlsCase{"dns_name_reached_by_address",
                Names("DNS:localhost"),
                "127.0.0.1",
                CaOnly,
                4,
                {"the broker's certificate does not name \"127.0.0.1\"", kNameCheckOff},
                ""},
        TlsCase{"other_name_with_the_entry_opting_out",
                Names("DNS:other.example"),
                "localhost",
                WithEntry("localhost", {}, "", "false"),
                0,
                {},
                ""},
        TlsCase{"dns_name_by_address_with_the_entry_opting_out",
                Names("DNS:localhost"),
                "127.0.0.1",
                WithEntry("127.0.0.1", {}, "", "false"),
                0,
                {},
                ""},
        TlsCase{"other_name_with_the_settings_opting_out",
                Names("DNS:other.example"),
                "localhost",
                [](const TlsScene&) {
                    return TlsSettings{"ca.crt", {}, "0"};
                },
                0,
                {},
                ""},
        // An entry without a word of its own on names keeps the settings' opt-out.
        TlsCase{"settings_opting_out_for_an_entry_silent_on_names",
                Names("DNS:other.example"),
                "localhost",
                [](const TlsScene& scene) {
                    return TlsSettings{
                        "ca.crt", {{"localhost", scene.TlsPort(), {}, "false", "1.2", ""}}, "0"};
                },
                0,
                {},
                ""},
        // Host letter case and blanks around the port do not keep the entry from matching.
        TlsCase{"entry_matched_ignoring_case_and_blanks",
                Names("DNS:other.example"),
                "localhost",
                [](const TlsScene& scene) {
                    return TlsSettings{
                        "ca.crt",
                        {{"LocalHost", " " + scene.TlsPort() + " ", {}, "false", "", "false"}},
                        ""};
                },
                0,
                {},
                ""},
        // The first matching entry is the station's; a later one's opt-out does not count.
        TlsCase{"first_matching_entry_wins",
                Names("DNS:other.example"),
                "localhost",
                [](const TlsScene& scene) {
                    return TlsSettings{"ca.crt",
                                       {{"localhost", scene.TlsPort(), {}, "false", "", ""},
                                        {"localhost", scene.TlsPort(), {}, "false", "", "false"}},
                                       ""};
                },
                4,
                {"the broker's certificate does not name \"localhost\"", kNameCheckOff},
                ""}),
    CaseName<TlsCase>);

INSTANTIATE_TEST_SUITE_P(
    ServerTrust, TlsConnect,
    ::testing::Values(
        TlsCase{"pinned_self_signed",
                Certificate(ServerCertificate::kSelfSigned),
                "127.0.0.1",
                Pinned({"broker.crt"}, ""),
                0,
                {},
                ""},
        TlsCase{"self_signed_without_entry",
                Certificate(ServerCertificate::kSelfSigned),
                "127.0.0.1",
                CaOnly,
                4,
                {"is self-signed and not trusted"},
                ""},
        // A pin trusts the certificate listed, not any self-signed one.
        TlsCase{"pinned_another_self_signed_certificate",
                Certificate(ServerCertificate::kSelfSigned),
                "127.0.0.1",
                Pinned({"stranger.crt"}, ""),
                4,
                {"is not one of those pinned", "is_self_signed"},
                ""},
        // A pinned CA would vouch for every certificate it signs, whatever its name: refused at
        // open, and nothing goes to the broker (which presents a certificate of that CA naming
        // another host).
        TlsCase{"pinned_ca_refused",
                Names("DNS:other.example"),
                "127.0.0.1",
                Pinned({"ca.crt"}, ""),
                4,
                {"not connecting", "is a CA certificate", "ca_file_path"},
                ""},
        // A pinned certificate is its own proof of identity: its names are checked only when
        // the entry asks for it.
        TlsCase{"pinned_self_signed_for_another_name",
                SelfSignedNaming("DNS:other.example"),
                "127.0.0.1",
                Pinned({"broker.crt"}, ""),
                0,
                {},
                ""},
        TlsCase{"pinned_self_signed_for_another_name_checked",
                SelfSignedNaming("DNS:other.example"),
                "127.0.0.1",
                Pinned({"broker.crt"}, "true"),
                4,
                {"the broker's certificate does not name \"127.0.0.1\""},
                ""},
        // A CA certificate in the entry is trusted for its broker, besides the CA file.
        TlsCase{"ca_listed_in_the_entry",
                {},
                "127.0.0.1",
                [](const TlsScene& scene) {
                    return TlsSettings{
                        "other-ca.crt",
                        {{"127.0.0.1", scene.TlsPort(), {"ca.crt"}, "false", "", ""}},
                        ""};
                },
                0,
                {},
                ""},
        TlsCase{"another_ca",
                {},
                "127.0.0.1",
                WithCaFile("other-ca.crt"),
                4,
                {"is not trusted by the CA file"},
                ""},
        // The system's roots do not know the test CA: without a CA file the broker is refused
        // (not status 10), with it the CA file still counts.
        TlsCase{"system_roots_alone",
                {},
                "127.0.0.1",
                [](const TlsScene&) {
                    return TlsSettings{"", {}, "", "1"};
                },
                4,
                {"is not trusted by the system's trusted root certificates"},
                ""},
        TlsCase{"system_roots_and_the_ca_file",
                {},
                "127.0.0.1",
                [](const TlsScene&) {
                    return TlsSettings{"ca.crt", {}, "", "1"};
                },
                0,
                {},
                ""},
        TlsCase{"expired",
                Certificate(ServerCertificate::kExpired),
                "127.0.0.1",
                CaOnly,
                4,
                {"has expired"},
                ""}),
    CaseName<TlsCase>);

INSTANTIATE_TEST_SUITE_P(
    ClientCertificate, TlsConnect,
    ::testing::Values(
        TlsCase{"certificate_and_key_files",
                WantingClientCertificate(),
                "127.0.0.1",
                WithEntry("127.0.0.1", {"client.crt", "client.key"}),
                0,
                {},
                ""},
        // Files are told apart by what they hold, not by their names or order.
        TlsCase{"key_listed_first",
                WantingClientCertificate(),
                "127.0.0.1",
                WithEntry("127.0.0.1", {"client.key", "client.crt"}),
                0,
                {},
                ""},
        TlsCase{"certificate_and_key_in_one_file",
                WantingClientCertificate(),
                "127.0.0.1",
                WithEntry("127.0.0.1", {"client-with-key.pem"}),
                0,
                {},
                ""},
        // CA certificates after the client certificate are its chain, sent along with it.
        TlsCase{"certificate_with_its_chain",
                WantingClientCertificate(),
                "127.0.0.1",
                WithEntry("127.0.0.1", {"chained-with-chain.pem", "chained.key"}),
                0,
                {},
                ""},
        TlsCase{"certificate_without_its_chain",
                WantingClientCertificate(),
                "127.0.0.1",
                WithEntry("127.0.0.1", {"chained.crt", "chained.key"}),
                4,
                {"the broker refused the client certificate"},
                ""},
        TlsCase{"no_entry",
                WantingClientCertificate(),
                "127.0.0.1",
                CaOnly,
                4,
                {"the broker wants a client certificate"},
                ""},
        TlsCase{"signed_by_a_ca_the_broker_does_not_trust",
                WantingClientCertificate(),
                "127.0.0.1",
                WithEntry("127.0.0.1", {"foreign.crt", "foreign.key"}),
                4,
                {"the broker refused the client certificate"},
                ""}),
    CaseName<TlsCase>);

INSTANTIATE_TEST_SUITE_P(
    Version, TlsConnect,
    ::testing::Values(
        TlsCase{"minimum_1_2_against_a_tls_1_1_broker",
                Tls11Only(),
                "127.0.0.1",
                WithEntry("127.0.0.1", {}, "1.2"),
                4,
                {"offers no TLS version"},
                ""},
        TlsCase{"minimum_1_2", {}, "127.0.0.1", WithEntry("127.0.0.1", {}, "1.2"), 0, {}, ""},
        TlsCase{
            "minimum_1_3", {}, "127.0.0.1", WithEntry("127.0.0.1", {}, "1.3"), 0, {}, "minimum"},
        // Text that is no version: said once, then the library's default.
        TlsCase{"unknown_version_text",
                {},
                "127.0.0.1",
                WithEntry("127.0.0.1", {}, "TLSv9"),
                0,
                {},
                "TLSv9"}),
    CaseName<TlsCase>);

INSTANTIATE_TEST_SUITE_P(
    CaFile, TlsConnect,
    ::testing::Values(
        TlsCase{"missing",
                {},
                "127.0.0.1",
                WithCaFile("missing.crt"),
                4,
                {"does not exist", "missing.crt"},
                ""},
        TlsCase{
            "empty", {}, "127.0.0.1", WithCaFile("empty.crt"), 4, {"is empty", "empty.crt"}, ""},
        TlsCase{"der",
                {},
                "127.0.0.1",
                WithCaFile("ca.der"),
                4,
                {"holds no PEM certificate", "ca.der"},
                ""},
        TlsCase{"folder",
                {},
                "127.0.0.1",
                WithCaFile("folder.crt"),
                4,
                {"is a folder", "folder.crt"},
                ""}),
    CaseName<TlsCase>);

// ---- Faults in an entry's files: told at open, and again by every station they fail ----

struct EntryFault {
    const char* name;
    std::vector<std::string> files;
    std::string named;  // the file the lines name
};

void PrintTo(const EntryFault& c, std::ostream* out) { *out << c.name; }

class TlsEntryFault : public ::testing::TestWithParam<EntryFault> {};

TEST_P(TlsEntryFault, OpensButTheStationsConnectsNameTheFile) {
    const EntryFault& c = GetParam();
    TlsScene scene(WantingClientCertificate());
    ASSERT_EQ(scene.Error(), "");
    ASSERT_EQ(
        scene.Open({"ca.crt", {{"127.0.0.1", scene.TlsPort(), c.files, "false", "", ""}}, ""}), 0)
        << LogText();
    EXPECT_EQ(LinesWith(c.named).size(), 1u) << "at open\n" << LogText();
    const std::string station = scene.Station("127.0.0.1");
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(ReadOnce(station).status, 4) << read << "\n" << LogText();
    }
    std::vector<std::string> fromConnects;
    for (const std::string& line : LinesWith(c.named)) {
        if (line.rfind(kStationPrefix, 0) == 0) fromConnects.push_back(line);
    }
    EXPECT_EQ(fromConnects.size(), 1u) << LogText();
    EXPECT_EQ(LinesWith(c.named).size(), 2u) << LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Files, TlsEntryFault,
    ::testing::Values(
        EntryFault{"key_of_another_certificate", {"client.crt", "foreign.key"}, "foreign.key"},
        EntryFault{"expired_client_certificate", {"expired.crt", "expired.key"}, "expired.crt"},
        EntryFault{"certificate_without_key", {"client.crt"}, "client.crt"}),
    CaseName<EntryFault>);

// Files the driver cannot use as they are: told at open with the command that converts them.
TEST(TlsEntryFormats, RefusedWithTheirConversion) {
    TlsScene scene(WantingClientCertificate());
    ASSERT_EQ(scene.Error(), "");
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::string named;
    } cases[] = {
        {"encrypted key", {"client.crt", "client-encrypted.key"}, "client-encrypted.key"},
        {"PKCS#12", {"client.p12"}, "client.p12"},
    };
    for (const auto& c : cases) {
        hoststandin::ClearLog();
        ASSERT_EQ(
            scene.Open({"ca.crt", {{"127.0.0.1", scene.TlsPort(), c.files, "false", "", ""}}, ""}),
            0)
            << c.what;
        const std::vector<std::string> lines = LinesWith(c.named);
        ASSERT_EQ(lines.size(), 1u) << c.what << "\n" << LogText();
        EXPECT_NE(lines[0].find("openssl "), std::string::npos) << lines[0];
        UDrvClose();
    }
}

// ---- Cases that need more than one broker or one settings document ----

TEST(TlsPort, PlainPortReachedWithSsl) {
    TlsScene scene({});
    ASSERT_EQ(scene.Error(), "");
    ASSERT_EQ(scene.Open(CaOnly(scene)), 0);
    const std::string station = "ssl://127.0.0.1:" + std::to_string(scene.Broker().Port());
    for (int read = 0; read < 2; ++read) EXPECT_EQ(ReadOnce(station).status, 4) << LogText();
    ExpectOneCauseLine({"not a TLS port"});
}

TEST(TlsPort, TlsPortReachedWithoutSsl) {
    TlsScene scene({});
    ASSERT_EQ(scene.Error(), "");
    ASSERT_EQ(scene.Open(CaOnly(scene)), 0);
    const std::string station = "127.0.0.1:" + scene.TlsPort();
    for (int read = 0; read < 2; ++read) EXPECT_EQ(ReadOnce(station).status, 4) << LogText();
    ExpectOneCauseLine({"speaks TLS", "ssl://"}, "Broker " + station + ": ");
}

// Trust gathered from several files reaches the client library through a file of the driver's
// own, in a folder of the user's own below TMPDIR that nobody else may write to: only its user may
// read or replace it, it holds certificates only, close removes it, and an open removes what a
// killed process left behind.
TEST(TlsTrustFile, OwnerOnlyCertificatesOnlyAndGoneAfterClose) {
    TlsScene scene({});
    ASSERT_EQ(scene.Error(), "");
    TempDirectory temporary("mqttdrv-tls-tmp");
    const char* before = std::getenv("TMPDIR");
    const std::string previous = before != nullptr ? before : "";
    ASSERT_EQ(setenv("TMPDIR", temporary.Path().c_str(), 1), 0);
    const std::string folder = temporary.Path() + "/mqttdrv-" + std::to_string(getuid());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // A process that has ended: its file is stale.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string stale = folder + "/trust-" + std::to_string(ended) + "-AbCdEf";
    ASSERT_TRUE(WriteWholeFile(stale, "old"));
    // The CA file holds a private key too: it must not be copied.
    const std::string caWithKey = scene.Files() + "/ca-and-key.pem";
    ASSERT_TRUE(WriteWholeFile(caWithKey, ReadWholeFile(scene.Files() + "/ca.crt") +
                                              ReadWholeFile(scene.Files() + "/client.key")));
    ASSERT_EQ(scene.Open({"ca-and-key.pem",
                          {{"127.0.0.1", scene.TlsPort(), {"other-ca.crt"}, "false", "", ""}},
                          ""}),
              0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    ExpectConnected(scene.Broker(), scene.Station("127.0.0.1"));
    int files = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        struct stat status {};
        ASSERT_EQ(stat(file.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 077, 0u) << file.path() << " is open to others";
        EXPECT_EQ(ReadWholeFile(file.path()).find("PRIVATE KEY"), std::string::npos);
        ++files;
    }
    EXPECT_EQ(files, 1);
    struct stat status {};
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 077, 0u);
    UDrvClose();
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "left behind in " << folder;

    // A TMPDIR that others may write to and rename in is not used.
    TempDirectory open("mqttdrv-tls-open");
    ASSERT_EQ(chmod(open.Path().c_str(), 0777), 0);
    ASSERT_EQ(setenv("TMPDIR", open.Path().c_str(), 1), 0);
    ASSERT_EQ(
        scene.Open(
            {"ca.crt", {{"127.0.0.1", scene.TlsPort(), {"other-ca.crt"}, "false", "", ""}}, ""}),
        0);
    ExpectConnected(scene.Broker(), scene.Station("127.0.0.1"));
    EXPECT_TRUE(std::filesystem::is_empty(open.Path()));
    UDrvClose();
    if (previous.empty()) {
        unsetenv("TMPDIR");
    } else {
        setenv("TMPDIR", previous.c_str(), 1);
    }
}

// Entries for other stations, each of which would change the outcome if it were taken for this
// one: the log and statuses are those of a document without entries.
TEST(TlsEntries, ThatMatchNoStationChangeNothing) {
    TlsScene scene(Names("DNS:other.example"));
    ASSERT_EQ(scene.Error(), "");
    const std::string port = scene.TlsPort();
    const std::string otherPort = std::to_string(scene.Broker().TlsPort() + 1);
    const std::vector<Entry> nearMisses = {
        {"127.0.0.1", port, {"client.crt", "client.key"}, "false", "1.2", "false"},
        {"localhost", otherPort, {"client.crt", "client.key"}, "false", "1.2", "false"},
        {"localhost.", port, {}, "false", "1.2", "false"},
        {"localhost", port + "0", {}, "false", "1.2", "false"},
    };
    const std::string station = scene.Station("localhost");
    std::vector<std::vector<std::string>> logs;
    for (const auto& entries : {std::vector<Entry>{}, nearMisses}) {
        hoststandin::ClearLog();
        ASSERT_EQ(scene.Open({"ca.crt", entries, ""}), 0) << LogText();
        for (int read = 0; read < 2; ++read) EXPECT_EQ(ReadOnce(station).status, 4);
        logs.push_back(LogLinesUtf8());
        UDrvClose();
    }
    EXPECT_EQ(logs[1], logs[0]);
    const auto named = [&](const std::string& part) {
        return std::count_if(logs[1].begin(), logs[1].end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    };
    EXPECT_EQ(named("does not name \"localhost\""), 1);
    EXPECT_EQ(named("minimum"), 0);
    EXPECT_EQ(named("client."), 0);
}

// A TLS 1.1 broker: refused by the TLS 1.2 floor with or without an entry, with the line naming
// the key that lowers it; an entry's "tls_version": "1.1" lowers it for that broker alone and
// says at open that the version is obsolete.
TEST(TlsVersion, FloorIsTls12UnlessAnEntryLowersIt) {
    TlsScene scene(Tls11Only());
    ASSERT_EQ(scene.Error(), "");
    const std::string station = scene.Station("127.0.0.1");
    const auto entry = [&](const std::string& version) {
        return TlsSettings{
            "ca.crt", {{"127.0.0.1", scene.TlsPort(), {}, "false", version, ""}}, ""};
    };
    for (const TlsSettings& settings : {TlsSettings{"ca.crt", {}, ""}, entry("1.2")}) {
        hoststandin::ClearLog();
        ASSERT_EQ(scene.Open(settings), 0);
        for (int read = 0; read < 2; ++read) EXPECT_EQ(ReadOnce(station).status, 4) << LogText();
        ExpectOneCauseLine(
            {"offers no TLS version", "only TLS 1.0 or 1.1", "\"tls_version\": \"1.1\""});
        UDrvClose();
    }

    hoststandin::ClearLog();
    ASSERT_EQ(scene.Open(entry("1.1")), 0);
    EXPECT_EQ(LinesWith("TLS 1.1, which is obsolete").size(), 1u) << LogText();
    ExpectConnected(scene.Broker(), station);
}

}  // namespace
