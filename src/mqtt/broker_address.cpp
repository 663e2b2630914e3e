#include "mqtt/broker_address.h"

namespace mqttdrv {

std::string BrokerAddress::UriHost() const {
    // A colon in the host can only be an IPv6 address; without brackets the library would take
    // its last group for the port.
    if (host.find(':') != std::string::npos) return "[" + host + "]";
    return host;
}

std::string BrokerAddress::Uri() const {
    return (tls ? "ssl://" : "") + UriHost() + ":" + std::to_string(port);
}

}  // namespace mqttdrv
