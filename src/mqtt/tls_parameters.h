// What TLS connections are made with: the CA file of the settings, whether a broker's certificate
// must name its host, and the per-broker entries with their files already sorted.
#pragma once

#include <string>
#include <vector>

#include "mqtt/connect_cause.h"

namespace mqttdrv {

struct BrokerTlsEntry {
    std::string host;  // UTF-8, matched ignoring ASCII letter case
    std::string port;  // decimal text, blanks removed
    bool verifyHostName = true;
    std::string cipherList;         // empty: the library's default
    std::string clientCertificate;  // file names as the library takes them; empty: none
    std::string clientKey;
    std::string trustedPem;  // the certificates trusted for this broker; empty: the CA file
    // Why the entry cannot be used; every connect of its broker fails naming these.
    std::vector<std::string> problems;
    std::string note;  // said once per broker when it first connects (a tls_version remark)
};

struct TlsParameters {
    std::u16string trustStorePath;  // empty: no CA file configured
    bool verifyHostName = true;
    std::vector<BrokerTlsEntry> entries;
};

// The first entry, in document order, naming the broker's host and port.
const BrokerTlsEntry* FindTlsEntry(const TlsParameters& tls, const BrokerAddress& address);

// The OpenSSL cipher list that keeps a connection at TLS 1.2 or newer: suites that exist only
// from TLS 1.2 on (TLS 1.3 suites are set apart and stay as they are).
inline constexpr const char* kTls12CipherList = "TLSv1.2:!aNULL:!eNULL";

}  // namespace mqttdrv
