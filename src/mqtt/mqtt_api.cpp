#include "mqtt/mqtt_api.h"

#include <string>

#include "driver/host/host_services.h"
#include "platform/dynamic_library.h"

namespace mqttdrv {
namespace {

// The asynchronous client with TLS support, under each platform's file name.
#if defined(_WIN32)
const std::u16string kClientLibraryFileName = u"paho-mqtt3as.dll";
#else
const std::u16string kClientLibraryFileName = u"libpaho-mqtt3as.so.1";
#endif

template <typename Slot>
void BindSlot(void* module, const char* name, Slot& slot) {
    slot = reinterpret_cast<Slot>(platform::FindLibrarySymbol(module, name));
}

}  // namespace

const std::array<const char*, 19> kMqttEntryPointNames = {
    "MQTTAsync_create",          "MQTTAsync_connect",         "MQTTAsync_destroy",
    "MQTTAsync_disconnect",      "MQTTAsync_free",            "MQTTAsync_freeMessage",
    "MQTTAsync_getPendingTokens", "MQTTAsync_isComplete",     "MQTTAsync_isConnected",
    "MQTTAsync_send",            "MQTTAsync_sendMessage",     "MQTTAsync_setCallbacks",
    "MQTTAsync_setTraceCallback", "MQTTAsync_setTraceLevel",  "MQTTAsync_subscribe",
    "MQTTAsync_subscribeMany",   "MQTTAsync_unsubscribe",     "MQTTAsync_unsubscribeMany",
    "MQTTAsync_waitForCompletion"};

bool BindMqttApi(MqttBinding& binding) {
    if (binding.bound) return true;

    void* module = host::LoadLibraryFromHost(kClientLibraryFileName);
    if (module == nullptr) module = platform::OpenDynamicLibrary(kClientLibraryFileName);
    if (module == nullptr) return false;
    binding.module = module;

    // Every name is looked up, even after a miss, so the table always reflects this module.
    MqttApi api;
    const auto& n = kMqttEntryPointNames;
    BindSlot(module, n[0], api.create);
    BindSlot(module, n[1], api.connect);
    BindSlot(module, n[2], api.destroy);
    BindSlot(module, n[3], api.disconnect);
    BindSlot(module, n[4], api.free);
    BindSlot(module, n[5], api.freeMessage);
    BindSlot(module, n[6], api.getPendingTokens);
    BindSlot(module, n[7], api.isComplete);
    BindSlot(module, n[8], api.isConnected);
    BindSlot(module, n[9], api.send);
    BindSlot(module, n[10], api.sendMessage);
    BindSlot(module, n[11], api.setCallbacks);
    BindSlot(module, n[12], api.setTraceCallback);
    BindSlot(module, n[13], api.setTraceLevel);
    BindSlot(module, n[14], api.subscribe);
    BindSlot(module, n[15], api.subscribeMany);
    BindSlot(module, n[16], api.unsubscribe);
    BindSlot(module, n[17], api.unsubscribeMany);
    BindSlot(module, n[18], api.waitForCompletion);
    binding.api = api;

    const bool complete = api.create && api.connect && api.destroy && api.disconnect && api.free &&
                          api.freeMessage && api.getPendingTokens && api.isComplete &&
                          api.isConnected && api.send && api.sendMessage && api.setCallbacks &&
                          api.setTraceCallback && api.setTraceLevel && api.subscribe &&
                          api.subscribeMany && api.unsubscribe && api.unsubscribeMany &&
                          api.waitForCompletion;
    binding.bound = complete;
    return complete;
}

}  // namespace mqttdrv
