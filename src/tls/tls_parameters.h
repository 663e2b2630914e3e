// What TLS connections are made with: the CA file of the settings, whether a broker's certificate
// must name its host, and the per-broker entries with their files already sorted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mqttdrv {

struct BrokerTlsEntry {
    std::string host;     // UTF-8, matched ignoring ASCII letter case; an IPv6 address unbracketed
    std::string port;     // decimal text, blanks removed
    bool pinned = false;  // only the listed broker certificates are trusted, each for itself
    bool verifyHostName = true;
    std::string cipherList;         // the suites offered up to TLS 1.2
    std::string clientCertificate;  // file names as the library takes them; empty: none
    std::string clientKey;
    // The certificates trusted for this broker (PEM, certificates only); empty: the CA file.
    std::string trustedPem;
    // A client certificate read from DER, as PEM for the library; empty when its file is PEM.
    std::string clientCertificatePem;
    // Why the entry cannot be used; every connect of its broker fails naming these.
    std::vector<std::string> problems;
};

struct TlsParameters {
    std::u16string trustStorePath;  // empty: no CA file configured
    bool verifyHostName = true;
    // With "use_os_trust_store": the system's trusted roots and the CA file's certificates (PEM),
    // trusted by every station without an entry of its own; empty otherwise.
    std::string osTrustPem;
    std::vector<BrokerTlsEntry> entries;
};

// The first entry, in document order, naming the broker's host and port.
const BrokerTlsEntry* FindTlsEntry(const TlsParameters& tls, const std::string& host,
                                   uint16_t port);

// The suites offered when nothing lowers the floor: OpenSSL's default list less every suite that
// TLS 1.0 and 1.1 can use, so an older broker finds nothing to agree on. A subset of the default,
// never wider; TLS 1.3 suites are set apart and stay as they are.
inline constexpr const char* kTls12FloorCipherList = "DEFAULT:!SSLv3:!TLSv1";
// An entry's "tls_version" "1.0" or "1.1": the library's default list.
inline constexpr const char* kDefaultCipherList = "DEFAULT";

}  // namespace mqttdrv
