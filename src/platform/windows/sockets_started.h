// Windows Sockets for the lifetime of one call. Socket functions fail until the process has called
// WSAStartup, so without this they would depend on whether something else in the host happened to
// start sockets. Windows counts the start-ups, so ours never ends anyone else's.
#pragma once

// winsock2.h first, as windows.h on its own brings in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

namespace mqttdrv::platform {

class SocketsStarted {
  public:
    SocketsStarted() {
        WSADATA data{};
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    SocketsStarted(const SocketsStarted&) = delete;
    SocketsStarted& operator=(const SocketsStarted&) = delete;
    ~SocketsStarted() {
        if (started_) WSACleanup();
    }
    bool Started() const { return started_; }

  private:
    bool started_ = false;
};

}  // namespace mqttdrv::platform
