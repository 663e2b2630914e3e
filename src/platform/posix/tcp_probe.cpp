#include "platform/tcp_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/posix/file_descriptor.h"

namespace mqttdrv::platform {
namespace {

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

TcpReach TryAddress(const addrinfo& address, uint32_t timeoutMs) {
    const FileDescriptor socket(
        ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
    if (socket.Get() < 0) return TcpReach::NoAnswer;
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

}  // namespace

TcpReach ProbeTcp(const std::string& host, int port, uint32_t timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        return TcpReach::NameNotFound;
    }
    const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
    TcpReach reach = TcpReach::NoAnswer;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        reach = TryAddress(*address, timeoutMs);
        if (reach == TcpReach::Reachable) break;
    }
    return reach;
}

}  // namespace mqttdrv::platform
