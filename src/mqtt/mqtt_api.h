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

// Loads the client library and looks up every entry point: what the host's loader finds by name;
// when that is missing, lacks an entry point or was built without TLS, the file beside the driver
// (by full path) if it serves better; when neither loads, the operating system's search. True
// when the table is complete; an earlier success returns at once.
bool BindMqttApi(MqttBinding& binding);

}  // namespace mqttdrv
