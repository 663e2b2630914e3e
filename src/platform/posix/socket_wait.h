// Waiting on a non-blocking socket against a deadline, for the probes: one poll at a time for
// what is left, so no peer, however slowly it trickles, holds the caller past the deadline.
#pragma once

#include <netdb.h>

#include "platform/deadline.h"
#include "platform/posix/file_descriptor.h"
#include "platform/tcp_probe.h"

namespace mqttdrv::platform {

// True when the socket is ready for `events` before the deadline.
bool WaitForSocket(int fd, short events, const Deadline& deadline);

// Makes the socket non-blocking and connects it to `address`.
TcpReach ConnectNonBlocking(const FileDescriptor& socket, const addrinfo& address,
                            const Deadline& deadline);

}  // namespace mqttdrv::platform
