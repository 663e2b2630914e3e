// Names of the machine and of the user the process runs as.
#pragma once

#include <optional>
#include <string>

namespace mqttdrv::platform {

// The machine's host name as 8-bit text (at most 1023 bytes), or nothing when it cannot be had.
std::optional<std::string> HostName();
// The name of the user the process runs as; empty when it cannot be had.
std::u16string UserName();

}  // namespace mqttdrv::platform
