/*
 * Reads the host name and the account name of the effective user from the system.
 */
#include "platform/system_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "text/latin1.h"

namespace mqttdrv::platform {

std::optional<std::string> HostName() {
    char buffer[1024] = {};
    if (gethostname(buffer, sizeof buffer) != 0) return std::nullopt;
    // POSIX leaves termination unspecified when the name is truncated, so the last byte is forced
    // to end the string.
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
}

std::u16string UserName() {
    std::string name;
    std::vector<char> scratch(16384);
    passwd entry{};
    passwd* found = nullptr;
    // Any lookup failure leaves the name empty.
    if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr) {
        name = found->pw_name;
    }
    // User names are ASCII in practice; each byte becomes one unit.
    return WidenAll(name);
}

}  // namespace mqttdrv::platform
