/*
 * Implements the deadline-bounded socket waits on Winsock's select, each wait limited to what is
 * left of the deadline.
 */
#include "platform/windows/socket_wait.h"

namespace mqttdrv::platform {
namespace {

// Splits milliseconds into select's seconds and microseconds: 2500 ms gives 2 s and 500000 µs.
timeval Limit(uint32_t timeoutMs) {
    return {static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
}

}  // namespace

bool WaitForSocket(SOCKET socket, SocketEvent event, const Deadline& deadline) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket, &ready);
    timeval limit = Limit(deadline.RemainingMs());
    const bool read = event == SocketEvent::Readable;
    // Windows select ignores its first argument; a timeout (0) and an error (-1) both read as not
    // ready.
    return select(0, read ? &ready : nullptr, read ? nullptr : &ready, nullptr, &limit) > 0;
}

TcpReach ConnectNonBlocking(const Socket& socket, const addrinfo& address,
                            const Deadline& deadline) {
    if (socket.Handle() == INVALID_SOCKET) return TcpReach::NoAnswer;
    u_long nonBlocking = 1;
    ioctlsocket(socket.Handle(), FIONBIO, &nonBlocking);
    if (connect(socket.Handle(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
        return TcpReach::Reachable;
    }
    const int error = WSAGetLastError();
    if (error == WSAECONNREFUSED) return TcpReach::Refused;
    // WSAEWOULDBLOCK means the connect is under way; any other error counts as no answer.
    if (error != WSAEWOULDBLOCK) return TcpReach::NoAnswer;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket.Handle(), &writable);
    FD_SET(socket.Handle(), &failed);
    timeval limit = Limit(deadline.RemainingMs());
    // A timeout or a select error both count as no answer.
    if (select(0, nullptr, &writable, &failed, &limit) <= 0) return TcpReach::NoAnswer;
    if (FD_ISSET(socket.Handle(), &writable)) return TcpReach::Reachable;
    int socketError = 0;
    int length = sizeof socketError;
    getsockopt(socket.Handle(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError),
               &length);
    // Only the exception set fired; SO_ERROR tells a refusal from other failures.
    return socketError == WSAECONNREFUSED ? TcpReach::Refused : TcpReach::NoAnswer;
}

}  // namespace mqttdrv::platform
