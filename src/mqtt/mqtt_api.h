// The table of client-library entry points, bound by name at open. Every call into the library
// goes through it; the driver never links the library at build time.
#pragma once

#include <MQTTAsync.h>

#include "mqtt/mqtt_entry_point_list.h"

namespace mqttdrv {

struct MqttApi {
#define MQTTDRV_API_SLOT(member, name) decltype(&::name) member = nullptr;
    MQTTDRV_CLIENT_LIBRARY_ENTRY_POINTS(MQTTDRV_API_SLOT)
#undef MQTTDRV_API_SLOT
};

// The binding and the module behind it. The module is never unloaded.
struct MqttBinding {
    MqttApi api;
    void* module = nullptr;
    bool bound = false;
};

// Loads the client library (the host's loader first, then the file beside the driver, then the
// operating system's search) and looks up every entry point. True when the table is complete; an
// earlier success returns at once.
bool BindMqttApi(MqttBinding& binding);

}  // namespace mqttdrv
