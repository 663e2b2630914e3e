// Where a broker is: made once from a parsed station and never parsed back from text. The session
// key, the client library's server URI, the probes and the cause lines all come from it.
#pragma once

#include <cstdint>
#include <string>

namespace mqttdrv {

struct BrokerAddress {
    std::string host;  // as typed; an IPv6 address without its brackets
    uint16_t port = 0;
    bool tls = false;

    // "host:port", or "ssl://host:port" for TLS; an IPv6 address keeps its brackets. The client
    // library connects to it and the session table knows the broker by it.
    std::string Uri() const;
    // The host as it stands in a URI: an IPv6 address in brackets.
    std::string UriHost() const;

    bool operator==(const BrokerAddress& other) const {
        return host == other.host && port == other.port && tls == other.tls;
    }
};

}  // namespace mqttdrv
