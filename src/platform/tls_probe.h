// A TLS handshake of the driver's own with a broker that a connect failed to, to tell why: the
// client library hands back OpenSSL's reasons only for some failures, and none for a certificate
// that does not name the host or for an alert the broker sends after the handshake (TLS 1.3 asks
// for the client certificate then). POSIX only, where OpenSSL is at hand; elsewhere Available()
// is false and the causes come from what the library reported. Every step waits against one
// deadline; a probe the deadline cut short reports finished false and is not to be read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/deadline.h"

namespace mqttdrv::platform {

struct TlsProbeRequest {
    std::string host;
    int port = 0;
    std::string trustFile;  // PEM file names in the library's form (UTF-8)
    std::string clientCertificate;
    std::string clientKey;
    std::string cipherList;     // empty: OpenSSL's default
    std::string_view greeting;  // sent once the handshake is done and the checks passed
    // False: any certificate is taken, to learn whether the port speaks TLS at all.
    bool verifyPeer = true;
    // The certificate must name the host before anything is sent.
    bool verifyHostName = false;
    // Every version and suite OpenSSL knows, the obsolete ones included, to learn what an old
    // broker offers; nothing is sent over such a connection.
    bool anyVersion = false;
};

struct TlsProbe {
    bool ran = false;       // false: no probe on this platform, or no TCP connection
    bool finished = false;  // false: the deadline came first; nothing below is known
    bool handshakeDone = false;
    std::string protocol;     // the version agreed ("TLSv1.2"), once the handshake is done
    std::string verifyError;  // OpenSSL's text for a failed certificate check, else empty
    bool certificateNamesHost = false;
    std::vector<std::string> errors;  // OpenSSL's error lines, and the alert after the handshake
    std::string answer;               // first bytes answered to the greeting
    bool greetingUnanswered = false;  // the greeting went out and nothing came back in time
};

bool TlsProbeAvailable();
TlsProbe ProbeTls(const TlsProbeRequest& request, const Deadline& deadline);

}  // namespace mqttdrv::platform
