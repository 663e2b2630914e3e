// The driver's one process-wide state. Everything the entry points share lives here; nothing
// else in the driver is global.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "config/driver_settings.h"
#include "driver/station.h"
#include "driver/tag_group.h"
#include "mqtt/mqtt_api.h"
#include "mqtt/session_table.h"

class DriverTaskInterface;

namespace mqttdrv {

struct DriverState {
    std::map<int32_t, TagGroup> groups;
    ReadResultList readResults;
    std::atomic<DriverTaskInterface*> taskInterface{nullptr};

    // Lone flags shared with the client library's threads.
    std::atomic<bool> topicsUpdated{false};
    std::atomic<bool> lastPublishOk{false};
    std::atomic<bool> disconnectDone{false};

    StationConfig station;  // the station string parsed last

    uint16_t connectionTimeout = 0;  // ms
    int32_t keepAliveInterval = 0;   // s
    std::string clientId;            // empty: the machine's host name

    DriverSettings settingsAsRead;     // last settings-document open, failed or not
    DriverSettings settingsAsApplied;  // last successful settings-document open

    MqttBinding binding;
    SessionTable sessions;
};

// The instance, created empty when the library is loaded.
DriverState& TheDriverState();

}  // namespace mqttdrv
