// The three values the driver takes from the host's fixed-layout settings record.
#pragma once

#include <cstdint>
#include <string>

namespace mqttdrv::host {

struct HostConnectionSettings {
    uint16_t connectionTimeoutMs = 0;
    int32_t keepAliveSeconds = 0;
    std::u16string clientId;
};

HostConnectionSettings ReadHostSettingsRecord(const void* record);

}  // namespace mqttdrv::host
