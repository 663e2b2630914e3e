// A TLS handshake of the driver's own with a broker that a connect failed to, to tell why: the
// client library hands back OpenSSL's reasons only for some failures, and none for a certificate
// that does not name the host or for an alert the broker sends after the handshake (TLS 1.3 asks
// for the client certificate then). POSIX only, where OpenSSL is at hand; elsewhere Available()
// is false and the causes come from what the library reported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mqttdrv::platform {

struct TlsProbeRequest {
    std::string host;
    int port = 0;
    std::string trustFile;  // PEM file names in the library's form (UTF-8)
    std::string clientCertificate;
    std::string clientKey;
    std::string cipherList;     // empty: default
    std::string_view greeting;  // sent once the handshake is done
    uint32_t timeoutMs = 1000;
};

struct TlsProbe {
    bool ran = false;  // false: no probe on this platform, or no TCP connection
    bool handshakeDone = false;
    std::string verifyError;  // OpenSSL's text for a failed certificate check, else empty
    bool certificateNamesHost = false;
    std::vector<std::string> errors;  // OpenSSL's error lines, and the alert after the handshake
    std::string answer;               // first bytes answered to the greeting
};

bool TlsProbeAvailable();
TlsProbe ProbeTls(const TlsProbeRequest& request);

}  // namespace mqttdrv::platform
