// Whether a broker's address can be reached at all, for telling a user why a connect failed: the
// client library reports every network failure with one and the same text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/deadline.h"

namespace mqttdrv::platform {

enum class TcpReach {
    Reachable,     // something accepted the TCP connection
    NameNotFound,  // the host name does not resolve
    Refused,       // the host answered, but nothing listens on the port
    NoAnswer,      // no answer before the deadline (a firewall dropping, a host that is down)
};

struct TcpProbe {
    TcpReach reach = TcpReach::NoAnswer;
    std::string answer;  // the first bytes the peer sent back to the greeting, if any
};

// Resolves `host` and tries one TCP connection to `port`; once connected, sends `greeting` (when
// not empty) and takes the first bytes of the answer, then closes. Every step waits against the
// one deadline.
TcpProbe ProbeTcp(const std::string& host, int port, const Deadline& deadline,
                  std::string_view greeting = {});

// Whether waiting for a socket to become writable also ends when its connect is refused. POSIX:
// yes. Windows: no, Winsock reports a refused non-blocking connect in select's exception set
// alone, so a program that waits for writability (the MQTT client library does) only notices at
// its time-out.
bool RefusedConnectShowsAsWritable();

}  // namespace mqttdrv::platform
