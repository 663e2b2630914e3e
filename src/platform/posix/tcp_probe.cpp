#include "platform/tcp_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/address_walk.h"
#include "platform/posix/file_descriptor.h"

namespace mqttdrv::platform {
namespace {

TcpReach Connect(const FileDescriptor& socket, const addrinfo& address, uint32_t timeoutMs) {
    if (!socket.Valid()) return TcpReach::NoAnswer;
    fcntl(socket.Get(), F_SETFL, fcntl(socket.Get(), F_GETFL) | O_NONBLOCK);
    if (connect(socket.Get(), address.ai_addr, address.ai_addrlen) == 0) return TcpReach::Reachable;
    if (errno == ECONNREFUSED) return TcpReach::Refused;
    if (errno != EINPROGRESS) return TcpReach::NoAnswer;
    pollfd watched{socket.Get(), POLLOUT, 0};
    if (poll(&watched, 1, static_cast<int>(timeoutMs)) <= 0) return TcpReach::NoAnswer;
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error == 0) return TcpReach::Reachable;
    return error == ECONNREFUSED ? TcpReach::Refused : TcpReach::NoAnswer;
}

std::string FirstAnswer(const FileDescriptor& socket, std::string_view greeting,
                        uint32_t timeoutMs) {
    if (send(socket.Get(), greeting.data(), greeting.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(greeting.size())) {
        return {};
    }
    pollfd watched{socket.Get(), POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(timeoutMs)) <= 0) return {};
    char answer[16];
    const ssize_t n = recv(socket.Get(), answer, sizeof answer, 0);
    return n > 0 ? std::string(answer, static_cast<std::size_t>(n)) : std::string();
}

TcpProbe TryAddress(const addrinfo& address, uint32_t timeoutMs, std::string_view greeting) {
    const FileDescriptor socket(
        ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
    TcpProbe probe;
    probe.reach = Connect(socket, address, timeoutMs);
    if (probe.reach == TcpReach::Reachable && !greeting.empty()) {
        probe.answer = FirstAnswer(socket, greeting, timeoutMs);
    }
    return probe;
}

}  // namespace

TcpProbe ProbeTcp(const std::string& host, int port, uint32_t timeoutMs,
                  std::string_view greeting) {
    return FirstReachableAddress(host, port, [&](const addrinfo& address) {
        return TryAddress(address, timeoutMs, greeting);
    });
}

}  // namespace mqttdrv::platform
