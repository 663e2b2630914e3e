// What a TLS connect hands the client library for each kind of certificates entry, and the cause
// lines for the failure codes a library reports, through the functional double: no network, so on
// Windows too, where the entry's files are sorted by CryptoAPI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "double_setup.h"
#include "driver_fixture.h"
#include "functional_double.h"
#include "host_standin.h"
#include "support/test_files.h"
#include "wide_text.h"

namespace {

using namespace testsupport;

const char* const kTlsBroker = "ssl://broker-a:8883";
const char* const kPlainBroker = "broker-b:1883";
// The TLS 1.2 floor every ssl:// station gets unless an entry lowers it.
constexpr char kCipherList[] = "DEFAULT:!SSLv3:!TLSv1";

// Joins the certificate fixture folder and a file name with "/", so Fixture("ca.pem") gives
// "<folder>/ca.pem"; the checks below compare only the tail of such paths, through EndsWith.
std::string Fixture(const std::string& name) { return CertificateFixtureFolder() + "/" + name; }

std::string LastConnectValue(const char* broker, const char* field) {
    char value[1024] = {};
    const int length = PahoDouble_LastConnectValue(broker, field, value, sizeof value);
    return length < 0 ? std::string("<none>") : std::string(value);
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Counts every log line that contains part, each line at most once however often part appears in
// it, over the whole log since it was last cleared.
int LinesWith(const std::string& part) {
    // The wait comes before the count so that lines the double writes on its own threads after the
    // read has returned are counted too.
    EXPECT_TRUE(PahoDouble_WaitIdle(10000));
    int count = 0;
    for (const std::string& line : LogLinesUtf8()) count += line.find(part) != std::string::npos;
    return count;
}

// Each test starts on a fresh functional double, and TearDown closes the driver even when an
// assertion ends a test early.
class TlsThroughDouble : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::UseFreshFunctionalDouble(); }
    void TearDown() override { UDrvClose(); }

    // Opens with the fixture CA as ca_file_path and these extra members; reads once.
    int32_t OpenAndRead(const std::string& members, const char* station = kTlsBroker) {
        SettingsOptions options;
        // The string starts with a comma because it is appended after the document's other
        // members, so any members passed in must also start with a comma.
        options.extraMembers = ",\"ca_file_path\":\"" + Fixture("ca.pem") + "\"" + members;
        EXPECT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
        // One item "t" is read with an empty prefix; only the status is returned and the records
        // are dropped.
        AddressList items({u"t"});
        hoststandin::ItemRecordArray records(1);
        return ReadCycle(W(station), u"", items, records).status;
    }
};

struct EntryCase {
    const char* what;
    std::string members;
    const char* verify;
    const char* keyStore;  // file name the keyStore ends with, "<none>" for none
    const char* privateKey;
    const char* cipherList;
    bool trustsTheCaFile;  // else a private file with the entry's trusted certificates
};

// Builds one certificates entry with port "8883"; files is the quoted, comma-separated list for
// the array and more is appended before the closing brace. For example, Entry("broker-z", client,
// "false", "1.2") gives
// {"host":"broker-z","port":"8883","is_self_signed":"false","crt_file_paths":[".../client.pem",".../client.key"],"tls_version":"1.2"}.
std::string Entry(const std::string& host, const std::string& files, const std::string& selfSigned,
                  const std::string& version, const std::string& more = "") {
    return "{\"host\":\"" + host + "\",\"port\":\"8883\",\"is_self_signed\":\"" + selfSigned +
           "\",\"crt_file_paths\":[" + files + "],\"tls_version\":\"" + version + "\"" + more + "}";
}

TEST_F(TlsThroughDouble, OptionsForEachKindOfEntry) {
    // Two quoted paths joined by a comma, ready to be passed to Entry as its files.
    const std::string client =
        "\"" + Fixture("client.pem") + "\",\"" + Fixture("client.key") + "\"";
    // "broker-z" does not match kTlsBroker, so it must change nothing; "BROKER-A" must still match
    // broker-a and turn verify to "0"; only the 1.1 entry changes the cipher list; the entries
    // with a CA of their own and the self-signed one expect a trust store other than ca.pem.
    const std::vector<EntryCase> cases = {
        {"no entry", "", "1", "<none>", "<none>", kCipherList, true},
        {"name check off for all", ",\"verify_host_name\":\"0\"", "0", "<none>", "<none>",
         kCipherList, true},
        {"entry for another broker",
         ",\"certificates\":[" + Entry("broker-z", client, "false", "1.2") + "]", "1", "<none>",
         "<none>", kCipherList, true},
        {"name check off for this broker",
         ",\"certificates\":[" +
             Entry("BROKER-A", "", "false", "", ",\"verify_host_name\":\"false\"") + "]",
         "0", "<none>", "<none>", kCipherList, true},
        {"client certificate and key, TLS 1.2",
         ",\"certificates\":[" + Entry("broker-a", client, "false", "1.2") + "]", "1", "client.pem",
         "client.key", kCipherList, true},
        {"one file with both, and a CA of its own",
         ",\"certificates\":[" +
             Entry("broker-a",
                   "\"" + Fixture("ca.pem") + "\",\"" + Fixture("client_and_key.pem") + "\"",
                   "false", "1.3") +
             "]",
         "1", "client_and_key.pem", "client_and_key.pem", kCipherList, false},
        {"pinned self-signed broker",
         ",\"certificates\":[" +
             Entry("broker-a", "\"" + Fixture("selfsigned.pem") + "\"", "true", "") + "]",
         "0", "<none>", "<none>", kCipherList, false},
        {"TLS 1.1 lowers the floor to the library's default suites",
         ",\"certificates\":[" + Entry("broker-a", "", "false", "1.1") + "]", "1", "<none>",
         "<none>", "DEFAULT", true},
    };
    // Every case resets the double and closes the driver at the end of the loop, so each one opens
    // afresh and reads only its own connect.
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        PahoDouble_Reset();
        EXPECT_EQ(OpenAndRead(c.members), 0);
        // These three fields are the same for every case, whatever the entry says.
        EXPECT_EQ(LastConnectValue(kTlsBroker, "sslVersion"), "5");
        EXPECT_EQ(LastConnectValue(kTlsBroker, "enableServerCertAuth"), "1");
        EXPECT_EQ(LastConnectValue(kTlsBroker, "sslErrorCallback"), "1");
        EXPECT_EQ(LastConnectValue(kTlsBroker, "verify"), c.verify);
        const std::string keyStore = LastConnectValue(kTlsBroker, "keyStore");
        const std::string privateKey = LastConnectValue(kTlsBroker, "privateKey");
        EXPECT_TRUE(EndsWith(keyStore, c.keyStore)) << keyStore;
        EXPECT_TRUE(EndsWith(privateKey, c.privateKey)) << privateKey;
        EXPECT_EQ(LastConnectValue(kTlsBroker, "enabledCipherSuites"), c.cipherList);
        const std::string trustStore = LastConnectValue(kTlsBroker, "trustStore");
        EXPECT_EQ(EndsWith(trustStore, "ca.pem"), c.trustsTheCaFile) << trustStore;
        UDrvClose();
    }
}

// With the double limited to options version 1, the connect must carry sslVersion "1", and the
// version line and the host-name-check line must each be logged exactly once.
TEST_F(TlsThroughDouble, AnOlderLibraryGetsOlderOptionsAndOneLineSaysWhatIsMissing) {
    PahoDouble_LimitSslOptionsVersion(kTlsBroker, 1);
    EXPECT_EQ(OpenAndRead(""), 0);
    EXPECT_EQ(LastConnectValue(kTlsBroker, "sslVersion"), "1");
    EXPECT_EQ(LinesWith("takes TLS options only up to version 1"), 1);
    EXPECT_EQ(LinesWith("the check that a broker's certificate names its host"), 1);
}

// The entry lists client.pem alone, with no key, so it cannot be used.
TEST_F(TlsThroughDouble, UnusableEntryFailsWithoutAConnectRequestAndNamesTheFile) {
    const std::string members =
        ",\"certificates\":[" +
        Entry("broker-a", "\"" + Fixture("client.pem") + "\"", "false", "") + "]";
    // Both the first read and a second one fail with status 4, and the broker never sees a connect
    // request.
    EXPECT_EQ(OpenAndRead(members), 4);
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    EXPECT_EQ(ReadCycle(W(kTlsBroker), u"", items, records).status, 4);
    EXPECT_EQ(PahoDouble_ConnectRequests(kTlsBroker), 0);
    EXPECT_EQ(LinesWith("Certificates entry for broker-a:8883: the client certificate in"), 1);
    EXPECT_EQ(LinesWith("Broker ssl://broker-a:8883: not connecting"), 1);
    // client.pem must appear in exactly two lines over both reads, while the entry line and the
    // not-connecting line are each logged only once.
    EXPECT_EQ(LinesWith("client.pem"), 2);
}

// The log is cleared for each code, because LinesWith counts every line since the last clear.
TEST_F(TlsThroughDouble, BrokerRefusalsAreNamedOnceAcrossReads) {
    const struct {
        int code;
        const char* cause;
    } cases[] = {{2, "refused the client identifier"},
                 {4, "refused the user name or password"},
                 {5, "refused the connection: not authorised"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        PahoDouble_Reset();
        hoststandin::ClearLog();
        PahoDouble_RefuseConnects(kPlainBroker, c.code);
        EXPECT_EQ(OpenAndRead("", kPlainBroker), 4);
        AddressList items({u"t"});
        hoststandin::ItemRecordArray records(1);
        EXPECT_EQ(ReadCycle(W(kPlainBroker), u"", items, records).status, 4);
        // The general failure line is logged once for each of the two reads, but the cause line
        // only once.
        EXPECT_EQ(LinesWith("Error. Failed to connect with the Broker."), 2);
        EXPECT_EQ(LinesWith(std::string("Broker ") + kPlainBroker + ": " + c.cause), 1);
        UDrvClose();
    }
}

}  // namespace
