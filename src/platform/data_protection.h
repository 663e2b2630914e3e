// The operating system's data-protection service: seals bytes to the current user or to this
// computer. Windows: CryptProtectData. Elsewhere: an equivalent built on authenticated encryption.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace mqttdrv::platform {

enum class ProtectionScope { CurrentUser, LocalMachine };

using Bytes = std::vector<uint8_t>;

std::optional<Bytes> ProtectData(const Bytes& plain, const Bytes& entropy, ProtectionScope scope);
std::optional<Bytes> UnprotectData(const Bytes& blob, const Bytes& entropy, ProtectionScope scope);

}  // namespace mqttdrv::platform
