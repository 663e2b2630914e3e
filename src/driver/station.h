// The station string typed in the host's worksheet names a broker and how to talk to it:
//   [scheme "://"] host [":" port-or-qos-or-R [":" qos [":" retain]]]
// scheme: ssl or mqtts (TLS; "ssl:\\" too), tcp or mqtt (plain), in any letter case. An IPv6
// host is written in brackets: [::1]:1883.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mqtt/broker_address.h"

namespace mqttdrv {

struct StationConfig {
    std::string host;   // as typed, case kept; an IPv6 address without its brackets
    uint16_t port = 0;  // 1 to 65535
    bool useTls = false;
    int32_t qos = 0;
    bool retain = false;

    BrokerAddress Broker() const { return BrokerAddress{host, port, useTls}; }
};

// nullopt for an empty field anywhere, more than four fields, a port that is not a decimal number
// from 1 to 65535, a scheme other than the four above, or a character the 8-bit text of the
// client library cannot carry: such a station sends nothing anywhere.
std::optional<StationConfig> ParseStation(std::u16string_view station);

// The broker's address for the client library and the key of its session: host:port, with
// "ssl://" in front for TLS.
std::string BrokerUri(const StationConfig& station);

}  // namespace mqttdrv
