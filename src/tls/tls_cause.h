// Why a TLS connection failed, in words a plant engineer can act on: built from OpenSSL's lines
// (the client library's and the driver's own handshake's), the alert received, and what the
// station's entry holds. Two possible causes are both named rather than the wrong one guessed;
// OpenSSL's own text, with its thread numbers and source paths, never reaches the log.
#pragma once

#include <string>
#include <vector>

namespace mqttdrv {

// What a handshake refused under the TLS floor showed when tried without it.
enum class FloorFinding {
    Unknown,
    OlderVersionOnly,   // the broker completed it with TLS 1.0 or 1.1
    SuitesOutsideFloor  // the broker completed it with TLS 1.2, on a suite the floor leaves out
};

struct TlsFailureFacts {
    std::string host;
    int port = 0;
    std::vector<std::string> lines;  // OpenSSL's error lines and verify result, any order
    std::string trustFile;           // the CA file as the user named it; empty for a pinned entry
    std::string trustFileProblem;    // why the CA file cannot serve; empty when it can
    bool osTrust = false;            // the system's trusted roots are trusted too
    bool hasEntry = false;           // a certificates entry names this broker
    bool pinned = false;
    std::string clientCertificate;  // the file presented, empty when none
    bool verifyHostName = false;
    bool handshakeDone = false;  // the driver's own handshake went through
    bool certificateNamesHost = false;
    FloorFinding floor = FloorFinding::Unknown;
};

// The cause, or empty when nothing known tells it.
std::string DescribeTlsFailure(const TlsFailureFacts& facts);

// Whether OpenSSL's lines show that the peer answered in TLS (an alert, a certificate, a
// version or suite it refused): such a port is no plain MQTT port.
bool ServerSpokeTls(const std::vector<std::string>& lines);

// The line for a certificate that does not name the host the station names.
std::string NameMismatchCause(const std::string& host);

// OpenSSL's reason out of one of its error lines ("error:0A000086:SSL
// routines:func:certificate verify failed:file.c:123:" gives "certificate verify failed").
std::string OpenSslReason(const std::string& line);

}  // namespace mqttdrv
