/*
 * Carries out the deadline waits and the non-blocking connect that the probes use.
 */
#include "platform/posix/socket_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace mqttdrv::platform {

// Each pass polls only for the milliseconds still left, so a signal that interrupts poll restarts
// the wait without extending it. A timeout or any other error returns false.
bool WaitForSocket(int fd, short events, const Deadline& deadline) {
    for (;;) {
        const uint32_t remaining = deadline.RemainingMs();
        if (remaining == 0) return false;
        pollfd watched{fd, events, 0};
        const int ready = poll(&watched, 1, static_cast<int>(remaining));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

TcpReach ConnectNonBlocking(const FileDescriptor& socket, const addrinfo& address,
                            const Deadline& deadline) {
    if (!socket.Valid()) return TcpReach::NoAnswer;
    fcntl(socket.Get(), F_SETFL, fcntl(socket.Get(), F_GETFL) | O_NONBLOCK);
    if (connect(socket.Get(), address.ai_addr, address.ai_addrlen) == 0) return TcpReach::Reachable;
    // A refusal is told apart from no answer in two places: when connect fails at once, and after
    // the wait for writability, through SO_ERROR.
    if (errno == ECONNREFUSED) return TcpReach::Refused;
    if (errno != EINPROGRESS) return TcpReach::NoAnswer;
    if (!WaitForSocket(socket.Get(), POLLOUT, deadline)) return TcpReach::NoAnswer;
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error == 0) return TcpReach::Reachable;
    return error == ECONNREFUSED ? TcpReach::Refused : TcpReach::NoAnswer;
}

}  // namespace mqttdrv::platform
