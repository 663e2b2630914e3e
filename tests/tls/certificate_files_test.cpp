// The files of a certificates entry sorted by what they hold, through the platform's certificate
// library (OpenSSL here, CryptoAPI on Windows), and the PEM splitting underneath. The fixture files
// in certificates/ were made once with openssl: a CA, a client certificate signed by it with its
// key, a key of another certificate, a self-signed broker certificate, an expired client
// certificate, an encrypted key, the CA in DER and a PKCS#12 bundle.
#include "tls/certificate_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_files.h"
#include "text/base64.h"
#include "text/utf8.h"
#include "tls/pem_blocks.h"

namespace {

using mqttdrv::CertificateEntry;
using mqttdrv::SortCertificateFiles;
using mqttdrv::SortedCertificateFiles;

std::u16string FixtureFolder() {
    return *mqttdrv::Utf8ToWide(testsupport::CertificateFixtureFolder());
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::string Name(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"/\\");
    return mqttdrv::WideToUtf8(path.substr(slash == std::u16string::npos ? 0 : slash + 1));
}

struct SortCase {
    const char* what;
    std::vector<std::u16string> files;
    const char* selfSigned;
    const char* clientCertificate;  // file name, "" for none
    const char* clientKey;
    int trusted;          // certificates trusted for the broker
    const char* problem;  // part of the one problem, "" for none
    bool platformTellsKeyMatch;
};

TEST(CertificateFiles, SortedByWhatTheyHold) {
#ifdef _WIN32
    constexpr bool kKeyMatchKnown = false;  // CryptoAPI cannot compare a PEM key
#else
    constexpr bool kKeyMatchKnown = true;
#endif
    const SortCase cases[] = {
        {"certificate and key in two files",
         {u"client.key", u"client.pem"},
         "false",
         "client.pem",
         "client.key",
         0,
         "",
         false},
        {"certificate and key in one file",
         {u"client_and_key.pem"},
         "false",
         "client_and_key.pem",
         "client_and_key.pem",
         0,
         "",
         false},
        {"a CA after the client certificate is its chain",
         {u"client_chain.pem", u"client.key"},
         "false",
         "client_chain.pem",
         "client.key",
         0,
         "",
         false},
        {"a CA of its own is trusted",
         {u"ca.pem", u"client.pem", u"client.key"},
         "false",
         "client.pem",
         "client.key",
         1,
         "",
         false},
        {"a CA in DER is trusted", {u"ca.der"}, "false", "", "", 1, "", false},
        {"pinned self-signed broker", {u"selfsigned.pem"}, "true", "", "", 1, "", false},
        {"pinned: a CA would vouch for any name",
         {u"ca.pem"},
         " true ",
         "",
         "",
         0,
         "is a CA certificate",
         false},
        {"pinned: a CA-issued broker certificate cannot stand alone",
         {u"selfsigned.pem", u"client.pem"},
         "TRUE",
         "",
         "",
         1,
         "is issued by a CA",
         false},
        {"a DER client certificate cannot be presented",
         {u"client.crt.der", u"client.key"},
         "false",
         "client.crt.der",
         "client.key",
         0,
         "openssl x509 -inform der",
         false},
        {"a DER key gets its own hint",
         {u"client.key.der"},
         "false",
         "",
         "",
         0,
         "openssl pkey -inform der",
         false},
        {"key of another certificate",
         {u"client.pem", u"other.key"},
         "false",
         "client.pem",
         "other.key",
         0,
         "does not belong to the client certificate",
         true},
        {"client certificate without key",
         {u"client.pem"},
         "false",
         "client.pem",
         "",
         0,
         "has no private key",
         false},
        {"key without certificate",
         {u"client.key"},
         "false",
         "",
         "client.key",
         0,
         "has no client certificate",
         false},
        {"expired client certificate",
         {u"expired.pem", u"expired.key"},
         "false",
         "expired.pem",
         "expired.key",
         0,
         "has expired",
         false},
        {"encrypted key",
         {u"client.pem", u"encrypted.key"},
         "false",
         "client.pem",
         "",
         0,
         "openssl pkey -in FILE -out FILE.key",
         false},
        {"PKCS#12", {u"client.p12"}, "false", "", "", 0, "openssl pkcs12", false},
        {"missing file", {u"nowhere.pem"}, "false", "", "", 0, "does not exist", false},
        {"folder", {u"."}, "false", "", "", 0, "is a folder", false},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.what);
        CertificateEntry entry;
        entry.host = u"broker";
        entry.port = u"8883";
        entry.isSelfSigned = *mqttdrv::Utf8ToWide(c.selfSigned);
        entry.crtFilePaths = c.files;
        const SortedCertificateFiles sorted = SortCertificateFiles(entry, FixtureFolder());
        EXPECT_EQ(Name(sorted.clientCertificateFile), c.clientCertificate);
        EXPECT_EQ(Name(sorted.clientKeyFile), c.clientKey);
        EXPECT_EQ(CountOf(sorted.trustedPem, "-----BEGIN CERTIFICATE-----"), c.trusted);
        const bool problemExpected =
            *c.problem != '\0' && (kKeyMatchKnown || !c.platformTellsKeyMatch);
        ASSERT_EQ(sorted.problems.size(), problemExpected ? 1u : 0u)
            << ::testing::PrintToString(sorted.problems);
        if (problemExpected) {
            EXPECT_NE(sorted.problems[0].find(c.problem), std::string::npos) << sorted.problems[0];
        }
    }
}

TEST(CertificateFiles, PinnedEntryTellsTheClientCertificateByItsKey) {
#ifdef _WIN32
    GTEST_SKIP() << "CryptoAPI cannot compare a PEM key with a certificate";
#endif
    // Key and certificate in files of their own beside the pinned broker certificate: the client
    // certificate is the one whose public key is the entry's key.
    CertificateEntry entry;
    entry.host = u"broker";
    entry.port = u"8883";
    entry.isSelfSigned = u"true";
    entry.crtFilePaths = {u"client.key", u"selfsigned.pem", u"client.pem"};
    const SortedCertificateFiles sorted = SortCertificateFiles(entry, FixtureFolder());
    EXPECT_EQ(Name(sorted.clientCertificateFile), "client.pem");
    EXPECT_EQ(Name(sorted.clientKeyFile), "client.key");
    EXPECT_EQ(CountOf(sorted.trustedPem, "-----BEGIN CERTIFICATE-----"), 1);
    EXPECT_TRUE(sorted.problems.empty()) << ::testing::PrintToString(sorted.problems);
    EXPECT_EQ(mqttdrv::CertificatesOnly(
                  mqttdrv::platform::ReadWholeFileShared(FixtureFolder() + u"//client_and_key.pem")
                      .value_or(""))
                  .find("PRIVATE KEY"),
              std::string::npos);
}

TEST(PemBlocks, SplitsLabelsHeadersAndBrokenBlocks) {
    const std::string file =
        "text before\n"
        "-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE-----\n"
        "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n"
        "AwQF\n-----END RSA PRIVATE KEY-----\n"
        "-----BEGIN PRIVATE KEY-----\r\n!!!\r\n-----END PRIVATE KEY-----\r\n"  // not Base64
        "-----BEGIN CERTIFICATE-----\nBgcI\n";                                 // never ends
    const std::vector<mqttdrv::PemBlock> blocks = mqttdrv::SplitPemBlocks(file);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].label, "CERTIFICATE");
    EXPECT_EQ(blocks[0].der, std::string("\x00\x01\x02", 3));
    EXPECT_FALSE(blocks[0].encrypted);
    EXPECT_EQ(blocks[1].label, "RSA PRIVATE KEY");
    EXPECT_TRUE(blocks[1].encrypted);
    EXPECT_EQ(blocks[1].der, "\x03\x04\x05");
}

TEST(Base64, RoundTripsAndRefusesWhatIsNotBase64) {
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"),
                                     std::string("abc"), std::string(100, '\xFF')}) {
        EXPECT_EQ(mqttdrv::Base64Decode(mqttdrv::Base64EncodeLines(bytes)), bytes);
    }
    EXPECT_EQ(mqttdrv::Base64EncodeLines(std::string(48, 'x')).find('\n'), 64u);
    EXPECT_FALSE(mqttdrv::Base64Decode("ab$d"));
    EXPECT_FALSE(mqttdrv::Base64Decode("ab=c"));
}

}  // namespace
