// What a failed TLS connect is said to be, from what is known of it; and where the trust store is.
#include "tls/tls_cause.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tls/tls_flag.h"
#include "tls/trust_store.h"
#include "wide_text.h"

namespace {

using mqttdrv::FloorFinding;
using mqttdrv::TlsFailureFacts;

TlsFailureFacts Facts(std::vector<std::string> lines) {
    TlsFailureFacts facts;
    facts.host = "broker";
    facts.port = 8883;
    facts.trustFile = "/p/ca.pem";
    facts.lines = std::move(lines);
    return facts;
}

// Each case: the facts, a part the cause must hold, and one it must not (the wrong cause that an
// easier reading would give).
TEST(TlsCause, NamesWhatIsKnownAndNothingElse) {
    struct Case {
        const char* what;
        TlsFailureFacts facts;
        std::string holds;
        std::string lacks;
    };
    std::vector<Case> cases;
    {
        TlsFailureFacts f = Facts({"error:0A000410:SSL routines::sslv3 alert handshake failure"});
        cases.push_back({"handshake failure without client certificate names both causes", f,
                         "it may want a client certificate", "add a certificates entry"});
        f.clientCertificate = "/p/client.pem";
        f.hasEntry = true;
        cases.push_back({"handshake failure with a client certificate names both causes", f,
                         "or it refused the client certificate", "wants a client certificate"});
    }
    {
        TlsFailureFacts f = Facts({"error:0A000418:SSL routines::tlsv1 alert unknown ca"});
        cases.push_back({"an alert about certificates without one presented", f, "", "\"\""});
    }
    {
        TlsFailureFacts f = Facts({});
        f.floor = FloorFinding::OlderVersionOnly;
        cases.push_back({"older versions only", f, "\"tls_version\": \"1.1\"", "cipher suites"});
        f.floor = FloorFinding::SuitesOutsideFloor;
        cases.push_back(
            {"TLS 1.2 with refused suites", f, "cipher suites", "offers only TLS 1.0 or 1.1"});
    }
    {
        TlsFailureFacts f = Facts({"certificate verify failed", "self-signed certificate"});
        f.pinned = true;
        f.trustFile.clear();
        cases.push_back({"pinned entry speaks of the entry", f, "not one of those pinned", "/tmp"});
    }
    cases.push_back({"client-only certificate",
                     Facts({"unsupported certificate purpose", "certificate verify failed"}),
                     "not meant for a server", "not trusted by the CA file"});
    cases.push_back({"internal error alert",
                     Facts({"140737:error:0A000438:SSL routines:ssl3_read_bytes:tlsv1 alert "
                            "internal error:../ssl/record/rec_layer_s3.c:1584:SSL alert number "
                            "80"}),
                     "internal-error alert", "rec_layer"});
    cases.push_back(
        {"unknown reason without thread or path",
         Facts({"140737:error:0A0000FF:SSL routines:func:some new reason:../ssl/x.c:12:"}),
         "the TLS handshake failed: some new reason", "140737"});
    cases.push_back({"chain too long",
                     Facts({"error:0A000098:SSL routines::excessive message size"}),
                     "certificate chain is too long", "TLS failed:"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cause = mqttdrv::DescribeTlsFailure(c.facts);
        EXPECT_NE(cause.find(c.holds), std::string::npos) << cause;
        EXPECT_EQ(cause.find(c.lacks), std::string::npos) << cause;
    }
}

TEST(TlsFlag, OneReadingForEveryYesAndNo) {
    const std::vector<std::pair<std::u16string, std::optional<bool>>> cases = {
        {u"true", true},        {u" TRUE ", true},        {u"1", true},   {u"\t1", true},
        {u"false", false},      {u"False", false},        {u" 0", false}, {u"", std::nullopt},
        {u"yes", std::nullopt}, {u"truex", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(mqttdrv::ReadTlsFlag(text), expected) << testsupport::U8(text);
    }
}

TEST(TrustStoreTest, AbsoluteCaFilesAreUsedAsTheyAreRelativeOnesFollowTheProject) {
    struct Case {
        std::u16string appPath, caFile, expected;
    };
    const std::vector<Case> cases = {
        {u"C:\\Proj", u"certs\\ca.pem", u"C:\\Proj//certs\\ca.pem"},
        {u"/srv/proj", u"ca.pem", u"/srv/proj//ca.pem"},
        {u"C:\\Proj", u"C:\\certs\\ca.pem", u"C:\\certs\\ca.pem"},
        {u"C:\\Proj", u"d:/certs/ca.pem", u"d:/certs/ca.pem"},
        {u"C:\\Proj", u"\\\\server\\share\\ca.pem", u"\\\\server\\share\\ca.pem"},
        {u"/srv/proj", u"/etc/ssl/ca.pem", u"/etc/ssl/ca.pem"},
        {u"C:\\Proj", u"C:ca.pem", u"C:\\Proj//C:ca.pem"},  // drive-relative: not absolute
        {u"C:\\Proj", u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mqttdrv::TrustStorePath(c.appPath, c.caFile), c.expected)
            << testsupport::U8(c.caFile);
    }
}

}  // namespace
