/*
 * Checks whether a host's TCP port can be reached before a deadline, trying its addresses in turn
 * through FirstReachableAddress, and can send a greeting and keep the peer's first bytes.
 * SocketsStarted keeps Winsock started for the whole probe; if it cannot start, an empty probe
 * comes back.
 */
#include "platform/tcp_probe.h"

#include <memory>

// The socket headers before the address walk that uses them.
// clang-format off
#include "platform/windows/socket_wait.h"
#include "platform/address_walk.h"
// clang-format on

namespace mqttdrv::platform {
namespace {

// Gives the empty text when the greeting is not sent whole, nothing is readable before the
// deadline, or the peer closes or fails; otherwise up to 16 bytes.
std::string FirstAnswer(const Socket& socket, std::string_view greeting, const Deadline& deadline) {
    if (send(socket.Handle(), greeting.data(), static_cast<int>(greeting.size()), 0) !=
        static_cast<int>(greeting.size())) {
        return {};
    }
    if (!WaitForSocket(socket.Handle(), SocketEvent::Readable, deadline)) return {};
    char answer[16];
    const int n = recv(socket.Handle(), answer, sizeof answer, 0);
    return n > 0 ? std::string(answer, static_cast<std::size_t>(n)) : std::string();
}

TcpProbe TryAddress(const addrinfo& address, const Deadline& deadline, std::string_view greeting) {
    const Socket socket(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    TcpProbe probe;
    probe.reach = ConnectNonBlocking(socket, address, deadline);
    // An empty greeting makes this a reachability check only.
    if (probe.reach == TcpReach::Reachable && !greeting.empty()) {
        probe.answer = FirstAnswer(socket, greeting, deadline);
    }
    return probe;
}

}  // namespace

TcpProbe ProbeTcp(const std::string& host, int port, const Deadline& deadline,
                  std::string_view greeting) {
    const SocketsStarted sockets;
    if (!sockets.Started()) return {};
    return FirstReachableAddress(host, port, [&](const addrinfo& address) {
        return TryAddress(address, deadline, greeting);
    });
}

bool RefusedConnectShowsAsWritable() { return false; }

}  // namespace mqttdrv::platform
