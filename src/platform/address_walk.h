// Resolving a host and trying its addresses in the resolver's order until one is reachable, shared
// by the POSIX and the Windows probe. Each includes its system's socket headers (addrinfo,
// getaddrinfo, freeaddrinfo) before this one and brings its own way to try one address.
#pragma once

#include <memory>
#include <string>

#include "platform/tcp_probe.h"

namespace mqttdrv::platform {

template <typename TryAddress>
TcpProbe FirstReachableAddress(const std::string& host, int port, TryAddress&& tryAddress) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        return {TcpReach::NameNotFound, {}};
    }
    struct Release {
        void operator()(addrinfo* list) const { freeaddrinfo(list); }
    };
    const std::unique_ptr<addrinfo, Release> addresses(found);
    TcpProbe probe;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        probe = tryAddress(*address);
        if (probe.reach == TcpReach::Reachable) break;
    }
    return probe;
}

}  // namespace mqttdrv::platform
