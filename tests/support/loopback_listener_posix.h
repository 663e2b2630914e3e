// A listening TCP socket on a free loopback port, for the test servers.
#pragma once

namespace testsupport {

// The listening socket, its port in `port`; -1 when none could be made.
int ListenOnLoopback(int& port);

}  // namespace testsupport
