/*
 * Copies the timeout, keep-alive and client identifier out of the raw record at fixed offsets. It
 * uses memcpy, so the record needs no alignment.
 */
#include "host/host_settings_record.h"

#include <cstring>

#include "mqtt_driver/udrv.h"

namespace mqttdrv::host {

HostConnectionSettings ReadHostSettingsRecord(const void* record) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    HostConnectionSettings settings;
    std::memcpy(&settings.connectionTimeoutMs, bytes + udrv::kHostSettingsTimeoutOffset,
                sizeof settings.connectionTimeoutMs);
    std::memcpy(&settings.keepAliveSeconds, bytes + udrv::kHostSettingsKeepAliveOffset,
                sizeof settings.keepAliveSeconds);
    // The identifier is stored in the record itself, up to the keep-alive field.
    constexpr std::size_t kMaxUnits =
        (udrv::kHostSettingsKeepAliveOffset - udrv::kHostSettingsClientIdOffset) / 2;
    // Reads UTF-16 units until the first zero; an identifier filling the whole space up to the
    // keep-alive field has no terminator and is taken whole.
    for (std::size_t i = 0; i < kMaxUnits; ++i) {
        char16_t unit;
        std::memcpy(&unit, bytes + udrv::kHostSettingsClientIdOffset + 2 * i, sizeof unit);
        if (unit == 0) break;
        settings.clientId += unit;
    }
    return settings;
}

}  // namespace mqttdrv::host
