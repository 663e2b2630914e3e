// Whether a broker's address can be reached at all, for telling a user why a connect failed: the
// client library reports every network failure with one and the same text.
#pragma once

#include <cstdint>
#include <string>

namespace mqttdrv::platform {

enum class TcpReach {
    Reachable,     // something accepted the TCP connection
    NameNotFound,  // the host name does not resolve
    Refused,       // the host answered, but nothing listens on the port
    NoAnswer,      // no answer within the time limit (a firewall dropping, a host that is down)
};

// Resolves `host` and tries one TCP connection to `port`, closing it at once; waits at most
// timeoutMs.
TcpReach ProbeTcp(const std::string& host, int port, uint32_t timeoutMs);

}  // namespace mqttdrv::platform
