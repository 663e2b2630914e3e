#include "platform/system_identity.h"

// winsock2.h first, as windows.h on its own brings in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <lmcons.h>
// clang-format on

namespace mqttdrv::platform {
namespace {

// Windows Sockets for the lifetime of one call. gethostname fails until the process has called
// WSAStartup, so without this the name would depend on whether something else in the host
// happened to start sockets. Windows counts the start-ups, so ours never ends anyone else's.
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

}  // namespace

std::optional<std::string> HostName() {
    const SocketsStarted sockets;
    if (!sockets.Started()) return std::nullopt;
    char buffer[1024] = {};
    if (gethostname(buffer, static_cast<int>(sizeof buffer)) != 0) return std::nullopt;
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
}

std::u16string UserName() {
    wchar_t buffer[UNLEN + 1] = {};
    DWORD size = UNLEN + 1;
    if (!GetUserNameW(buffer, &size)) return {};
    std::u16string name;
    for (const wchar_t* unit = buffer; *unit != L'\0'; ++unit) name += static_cast<char16_t>(*unit);
    return name;
}

}  // namespace mqttdrv::platform
