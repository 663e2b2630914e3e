/*
 * Probes a broker over plain TCP. ProbeTcp hands each resolved address to TryAddress through
 * FirstReachableAddress. TryAddress opens a socket and connects against the deadline, and when the
 * address is reachable and a greeting is given, it collects the first reply bytes.
 */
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
#include "platform/posix/socket_wait.h"

namespace mqttdrv::platform {
namespace {

std::string FirstAnswer(const FileDescriptor& socket, std::string_view greeting,
                        const Deadline& deadline) {
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; a short send is treated as
    // no answer.
    if (send(socket.Get(), greeting.data(), greeting.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(greeting.size())) {
        return {};
    }
    if (!WaitForSocket(socket.Get(), POLLIN, deadline)) return {};
    // At most 16 bytes are read in one recv; a closed or failing peer gives an empty string.
    char answer[16];
    const ssize_t n = recv(socket.Get(), answer, sizeof answer, 0);
    return n > 0 ? std::string(answer, static_cast<std::size_t>(n)) : std::string();
}

TcpProbe TryAddress(const addrinfo& address, const Deadline& deadline, std::string_view greeting) {
    const FileDescriptor socket(
        ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
    TcpProbe probe;
    probe.reach = ConnectNonBlocking(socket, address, deadline);
    if (probe.reach == TcpReach::Reachable && !greeting.empty()) {
        probe.answer = FirstAnswer(socket, greeting, deadline);
    }
    return probe;
}

}  // namespace

TcpProbe ProbeTcp(const std::string& host, int port, const Deadline& deadline,
                  std::string_view greeting) {
    return FirstReachableAddress(host, port, [&](const addrinfo& address) {
        return TryAddress(address, deadline, greeting);
    });
}

bool RefusedConnectShowsAsWritable() { return true; }

}  // namespace mqttdrv::platform
