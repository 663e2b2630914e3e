#include "mqtt/mqtt_api.h"

#include <string>
#include <string_view>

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

// A loaded module as a candidate for the binding.
struct Candidate {
    void* module = nullptr;
    MqttApi api;
    bool complete = false;
    // The library says it was built without OpenSSL: every ssl:// station would fail.
    bool withoutTls = false;
};

bool SaysItWasBuiltWithoutTls(void* module) {
    // Not among the required entry points: a library without it is taken as it is.
    const auto versionInfo = reinterpret_cast<decltype(&::MQTTAsync_getVersionInfo)>(
        platform::FindLibrarySymbol(module, "MQTTAsync_getVersionInfo"));
    if (versionInfo == nullptr) return false;
    for (const MQTTAsync_nameValue* entry = versionInfo();
         entry != nullptr && entry->name != nullptr; ++entry) {
        if (std::string_view(entry->name) == "OpenSSL version") return false;
    }
    return true;
}

Candidate Examine(void* module) {
    Candidate candidate;
    candidate.module = module;
    if (module == nullptr) return candidate;
    // Every name is looked up, even after a miss, so the table always reflects this module.
    bool complete = true;
#define MQTTDRV_BIND_SLOT(member, name)            \
    BindSlot(module, #name, candidate.api.member); \
    complete = complete && candidate.api.member != nullptr;
    MQTTDRV_CLIENT_LIBRARY_ENTRY_POINTS(MQTTDRV_BIND_SLOT)
#undef MQTTDRV_BIND_SLOT
    candidate.complete = complete;
    candidate.withoutTls = complete && SaysItWasBuiltWithoutTls(module);
    return candidate;
}

}  // namespace

bool BindMqttApi(MqttBinding& binding) {
    if (binding.bound) return true;

    Candidate chosen = Examine(host::LoadLibraryFromHost(kClientLibraryFileName));
    // What the host's loader found by name may be another program's copy (an old version, one
    // without TLS) that comes first on the search path: the copy beside the driver, by its full
    // path, is the one that came with it.
    if (!chosen.complete || chosen.withoutTls) {
        void* beside = OpenBesideDriver();
        if (beside != nullptr && beside != chosen.module) {
            Candidate other = Examine(beside);
            const bool better = other.complete && (!chosen.complete || !other.withoutTls);
            if (better || chosen.module == nullptr) chosen = other;
        }
    }
    if (chosen.module == nullptr)
        chosen = Examine(platform::OpenDynamicLibrary(kClientLibraryFileName));
    if (chosen.module == nullptr) return false;
    binding.module = chosen.module;
    binding.api = chosen.api;
    binding.bound = chosen.complete;
    // From now on the library's threads may call into the driver: a host that unloaded the
    // driver while they run would have them execute freed code, so the driver stays for good.
    if (chosen.complete) platform::PinThisModule();
    return chosen.complete;
}

}  // namespace mqttdrv
