// Why a connect failed, in words a plant engineer can act on. The client library reports every
// network and TLS failure with the same text; what it does hand over (the broker's CONNACK code,
// OpenSSL's error lines) and a look at the broker's address tell the causes apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mqtt/broker_address.h"
#include "platform/tcp_probe.h"
#include "tls/tls_cause.h"

namespace mqttdrv {

// What the library's failure callbacks told about one connect attempt.
struct ConnectFailure {
    int code = 0;         // 1 to 5: the broker's CONNACK refusal; else the library's code
    std::string message;  // the library's own words ("TCP/TLS connect failure", ...)
    std::vector<std::string> tlsErrors;  // OpenSSL's lines from the TLS error callback
};

// Everything the cause of one failed connect is told from.
struct ConnectAttempt {
    BrokerAddress broker;
    bool timedOut = false;  // the wait ended without any outcome from the library
    uint32_t timeoutMs = 0;
    std::optional<ConnectFailure> failure;
    bool sentUserName = false;  // the connect carried a user name
    // Only looked at when the library's report leaves the network open as a cause; nothing when
    // no look was made or it did not finish in time.
    std::optional<platform::TcpReach> reach;
    std::string probeAnswer;  // what a plain port answered to kProbeGreeting
    // TLS only: what the TLS cause is told from (the library's lines and the driver's own
    // handshake's), filled where a handshake of its own finished in time.
    TlsFailureFacts tls;
    bool tlsProbeRan = false;            // the driver made a handshake of its own
    bool tlsHandshakeCompleted = false;  // and it went through in time
    bool silentAfterHandshake = false;   // and its MQTT connect got no answer in time
    // A plain station's port completed a TLS handshake.
    bool portSpeaksTls = false;
};

// A minimal MQTT 3.1.1 CONNECT (clean session, no client identifier, no credentials): a plain
// MQTT port answers it with CONNACK.
inline constexpr std::string_view kProbeGreeting{"\x10\x0c\x00\x04MQTT\x04\x02\x00\x3c\x00\x00",
                                                 14};

// The broker refused the connect with a CONNACK code.
bool BrokerRefused(const ConnectAttempt& attempt);

// One log line naming the broker, what happened and what to check; empty when nothing known tells
// the cause. ASCII apart from the broker's and the files' names, which are UTF-8.
std::string DescribeConnectFailure(const ConnectAttempt& attempt);

// "Broker <address>: " in front of every line about one broker.
std::string BrokerLine(const BrokerAddress& broker, const std::string& text);

}  // namespace mqttdrv
