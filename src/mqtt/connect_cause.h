// Why a connect failed, in words a plant engineer can act on. The client library reports every
// network and TLS failure with the same text; what it does hand over (the broker's CONNACK code,
// OpenSSL's error lines) and a look at the broker's address and the trust file tell the causes
// apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tcp_probe.h"
#include "platform/tls_probe.h"

namespace mqttdrv {

// What the library's failure callbacks told about one connect attempt.
struct ConnectFailure {
    int code = 0;         // 1 to 5: the broker's CONNACK refusal; else the library's code
    std::string message;  // the library's own words ("TCP/TLS connect failure", ...)
    std::vector<std::string> tlsErrors;  // OpenSSL's lines from the TLS error callback
};

// Host and port of a broker URI ("ssl://host:port" or "host:port").
struct BrokerAddress {
    std::string host;
    int port = 0;
    bool tls = false;
};
std::optional<BrokerAddress> ParseBrokerUri(const std::string& brokerUri);

// Everything the cause of one failed connect is told from.
struct ConnectAttempt {
    std::string brokerUri;
    bool timedOut = false;  // the wait ended without any outcome from the library
    uint32_t timeoutMs = 0;
    std::optional<ConnectFailure> failure;
    // Only looked at when the library's report leaves the network open as a cause.
    std::optional<platform::TcpReach> reach;
    std::string probeAnswer;  // what the port answered to kProbeGreeting
    // TLS only.
    bool verifyHostName = false;
    std::string trustFile;          // as the library was given it
    std::string trustFileProblem;   // empty, or why that file cannot serve (missing, empty, ...)
    std::string clientCertificate;  // the file presented to the broker, if any
    platform::TlsProbe tlsProbe;    // the driver's own handshake, where it could make one
};

// A minimal MQTT 3.1.1 CONNECT (clean session, no client identifier): a plain MQTT port answers
// it with CONNACK, a TLS port with an alert or not at all.
inline constexpr std::string_view kProbeGreeting{"\x10\x0c\x00\x04MQTT\x04\x02\x00\x3c\x00\x00",
                                                 14};

// Whether the cause needs the TCP probe: the library's report names no cause of its own.
bool NeedsReachProbe(const ConnectAttempt& attempt);

// One log line naming the broker, what happened and what to check. ASCII apart from the
// broker's and the files' names, which are UTF-8.
std::string DescribeConnectFailure(const ConnectAttempt& attempt);

// What is wrong with a file meant to hold PEM certificates: empty when it holds at least one.
std::string TrustFileProblem(const std::u16string& path);

}  // namespace mqttdrv
