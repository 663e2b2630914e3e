// The station string typed in the host's worksheet names a broker and how to talk to it:
//   [ssl:// | ssl:\\] host [":" port-or-qos-or-R [":" qos [":" retain]]]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mqttdrv {

struct StationConfig {
    std::string host;  // as typed, case kept
    std::string port;  // as typed, not checked for digits
    bool useTls = false;
    int32_t qos = 0;
    bool retain = false;
};

// nullopt for an empty field anywhere, more than four fields, or a character the 8-bit text of
// the client library cannot carry.
std::optional<StationConfig> ParseStation(std::u16string_view station);

// The broker's address for the client library and the key of its session: host:port, with
// "ssl://" in front for TLS.
std::string BrokerUri(const StationConfig& station);

}  // namespace mqttdrv
