// Waiting on a non-blocking socket against a deadline, for the probes: one select at a time for
// what is left, so no peer, however slowly it trickles, holds the caller past the deadline.
#pragma once

// clang-format off
#include "platform/windows/sockets_started.h"
#include <ws2tcpip.h>
// clang-format on

#include "platform/deadline.h"
#include "platform/tcp_probe.h"

namespace mqttdrv::platform {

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

enum class SocketEvent { Readable, Writable };

// True when the socket is ready for `event` before the deadline.
bool WaitForSocket(SOCKET socket, SocketEvent event, const Deadline& deadline);

// Makes the socket non-blocking and connects it to `address`. A refusal shows in select's
// exception set alone on Windows, so that set is watched too.
TcpReach ConnectNonBlocking(const Socket& socket, const addrinfo& address,
                            const Deadline& deadline);

}  // namespace mqttdrv::platform
