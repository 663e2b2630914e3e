#include "mqtt/mqtt_api.h"

#include <string>

#include "host/host_services.h"
#include "platform/client_library_name.h"
#include "platform/dynamic_library.h"
#include "platform/module_location.h"
#include "platform/module_pin.h"

namespace mqttdrv {
namespace {

// The asynchronous client with TLS support, under each platform's file name; a constant, since
// nothing of the driver may be constructed while the library loads (the loader lock is held then).
constexpr const char16_t* kClientLibraryFileName = platform::kClientLibraryFileWide;

// The library beside the driver, by its full path so that no other folder's copy is taken;
// null when it is not there.
void* OpenBesideDriver() {
    const std::u16string folder = platform::ThisModuleFolder();
    if (folder.empty()) return nullptr;
    return platform::OpenDynamicLibraryAt(folder + kClientLibraryFileName);
}

template <typename Slot>
void BindSlot(void* module, const char* name, Slot& slot) {
    slot = reinterpret_cast<Slot>(platform::FindLibrarySymbol(module, name));
}

}  // namespace

bool BindMqttApi(MqttBinding& binding) {
    if (binding.bound) return true;

    void* module = host::LoadLibraryFromHost(kClientLibraryFileName);
    if (module == nullptr) module = OpenBesideDriver();
    if (module == nullptr) module = platform::OpenDynamicLibrary(kClientLibraryFileName);
    if (module == nullptr) return false;
    binding.module = module;

    // Every name is looked up, even after a miss, so the table always reflects this module.
    MqttApi api;
    bool complete = true;
#define MQTTDRV_BIND_SLOT(member, name)  \
    BindSlot(module, #name, api.member); \
    complete = complete && api.member != nullptr;
    MQTTDRV_CLIENT_LIBRARY_ENTRY_POINTS(MQTTDRV_BIND_SLOT)
#undef MQTTDRV_BIND_SLOT
    binding.api = api;
    binding.bound = complete;
    // From now on the library's threads may call into the driver: a host that unloaded the
    // driver while they run would have them execute freed code, so the driver stays for good.
    if (complete) platform::PinThisModule();
    return complete;
}

}  // namespace mqttdrv
