/*
 * Reports the machine's host name through Winsock and the user's name through the Windows API,
 * each empty or absent on failure.
 */
#include "platform/system_identity.h"

// clang-format off
#include "platform/windows/sockets_started.h"
#include <lmcons.h>
// clang-format on

namespace mqttdrv::platform {

std::optional<std::string> HostName() {
    const SocketsStarted sockets;
    if (!sockets.Started()) return std::nullopt;
    char buffer[1024] = {};
    if (gethostname(buffer, static_cast<int>(sizeof buffer)) != 0) return std::nullopt;
    // Forces a terminator in case the name filled the whole buffer.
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
