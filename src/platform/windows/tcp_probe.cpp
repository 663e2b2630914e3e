#include "platform/tcp_probe.h"

// clang-format off
#include "platform/windows/sockets_started.h"
#include <ws2tcpip.h>
// clang-format on

#include <memory>

#include "platform/address_walk.h"

namespace mqttdrv::platform {
namespace {

timeval Limit(uint32_t timeoutMs) {
    return {static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
}

class Socket {
  public:
    explicit Socket(SOCKET handle) : handle_(handle) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (handle_ != INVALID_SOCKET) closesocket(handle_);
    }
    SOCKET Handle() const { return handle_; }

  private:
    SOCKET handle_;
};

TcpReach Connect(const Socket& socket, const addrinfo& address, const Deadline& deadline) {
    if (socket.Handle() == INVALID_SOCKET) return TcpReach::NoAnswer;
    u_long nonBlocking = 1;
    ioctlsocket(socket.Handle(), FIONBIO, &nonBlocking);
    if (connect(socket.Handle(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
        return TcpReach::Reachable;
    }
    const int error = WSAGetLastError();
    if (error == WSAECONNREFUSED) return TcpReach::Refused;
    if (error != WSAEWOULDBLOCK) return TcpReach::NoAnswer;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket.Handle(), &writable);
    FD_SET(socket.Handle(), &failed);
    timeval limit = Limit(deadline.RemainingMs());
    if (select(0, nullptr, &writable, &failed, &limit) <= 0) return TcpReach::NoAnswer;
    if (FD_ISSET(socket.Handle(), &writable)) return TcpReach::Reachable;
    int socketError = 0;
    int length = sizeof socketError;
    getsockopt(socket.Handle(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError),
               &length);
    return socketError == WSAECONNREFUSED ? TcpReach::Refused : TcpReach::NoAnswer;
}

std::string FirstAnswer(const Socket& socket, std::string_view greeting, const Deadline& deadline) {
    if (send(socket.Handle(), greeting.data(), static_cast<int>(greeting.size()), 0) !=
        static_cast<int>(greeting.size())) {
        return {};
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket.Handle(), &readable);
    timeval limit = Limit(deadline.RemainingMs());
    if (select(0, &readable, nullptr, nullptr, &limit) <= 0) return {};
    char answer[16];
    const int n = recv(socket.Handle(), answer, sizeof answer, 0);
    return n > 0 ? std::string(answer, static_cast<std::size_t>(n)) : std::string();
}

TcpProbe TryAddress(const addrinfo& address, const Deadline& deadline, std::string_view greeting) {
    const Socket socket(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    TcpProbe probe;
    probe.reach = Connect(socket, address, deadline);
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

}  // namespace mqttdrv::platform
