// The table of client-library entry points, bound by name at open. Every call into the library
// goes through it; the driver never links the library at build time.
#pragma once

#include <MQTTAsync.h>

#include <array>

namespace mqttdrv {

struct MqttApi {
    decltype(&::MQTTAsync_create) create = nullptr;
    decltype(&::MQTTAsync_connect) connect = nullptr;
    decltype(&::MQTTAsync_destroy) destroy = nullptr;
    decltype(&::MQTTAsync_disconnect) disconnect = nullptr;
    decltype(&::MQTTAsync_free) free = nullptr;
    decltype(&::MQTTAsync_freeMessage) freeMessage = nullptr;
    decltype(&::MQTTAsync_getPendingTokens) getPendingTokens = nullptr;
    decltype(&::MQTTAsync_isComplete) isComplete = nullptr;
    decltype(&::MQTTAsync_isConnected) isConnected = nullptr;
    decltype(&::MQTTAsync_send) send = nullptr;
    decltype(&::MQTTAsync_sendMessage) sendMessage = nullptr;
    decltype(&::MQTTAsync_setCallbacks) setCallbacks = nullptr;
    decltype(&::MQTTAsync_setTraceCallback) setTraceCallback = nullptr;
    decltype(&::MQTTAsync_setTraceLevel) setTraceLevel = nullptr;
    decltype(&::MQTTAsync_subscribe) subscribe = nullptr;
    decltype(&::MQTTAsync_subscribeMany) subscribeMany = nullptr;
    decltype(&::MQTTAsync_unsubscribe) unsubscribe = nullptr;
    decltype(&::MQTTAsync_unsubscribeMany) unsubscribeMany = nullptr;
    decltype(&::MQTTAsync_waitForCompletion) waitForCompletion = nullptr;
};

// All names a library must export to be accepted, in look-up order.
extern const std::array<const char*, 19> kMqttEntryPointNames;

// The binding and the module behind it. The module is never unloaded.
struct MqttBinding {
    MqttApi api;
    void* module = nullptr;
    bool bound = false;
};

// Loads the client library (host loader first, then the operating system's) and looks up every
// entry point. True when the table is complete; an earlier success returns at once.
bool BindMqttApi(MqttBinding& binding);

}  // namespace mqttdrv
