// Open, close, type and task-interface hand-over.
#include <cstring>

#include "driver/driver_state.h"
#include "driver/entry_fence.h"
#include "driver/host/host_settings_record.h"
#include "driver/status_codes.h"
#include "mqtt/broker_connection.h"
#include "mqtt/text_conversion.h"
#include "mqtt_driver/udrv.h"

using namespace mqttdrv;

namespace {

constexpr char16_t kVersionText[] = u"1.5.0";
constexpr uint16_t kMinimumDocumentTimeoutMs = 1500;
constexpr int32_t kDriverType = 3;

// Steps shared by both open forms: version text, status, flag, binding.
bool BeginOpen(DriverState& state, UDrvChar* version, int32_t* status) {
    if (version != nullptr) std::memcpy(version, kVersionText, sizeof kVersionText);
    SetStatus(status, status::kSuccess);
    state.topicsUpdated.store(false);
    if (!BindMqttApi(state.binding)) {
        SetStatus(status, status::kBindingFailed);
        return false;
    }
    return true;
}

}  // namespace

extern "C" UDRV_API int32_t UDrvOpenW(int32_t /*ignored*/, const void* hostSettingsRecord,
                                      UDrvChar* version, int32_t* status) {
    return Fenced<int32_t>(0, [&]() -> int32_t {
        DriverState& state = TheDriverState();
        if (!BeginOpen(state, version, status)) return 0;
        if (hostSettingsRecord != nullptr) {
            const host::HostConnectionSettings settings = host::ReadHostSettingsRecord(hostSettingsRecord);
            state.connectionTimeout = settings.connectionTimeoutMs;  // no floor for this form
            state.keepAliveInterval = settings.keepAliveSeconds;
            state.clientId = NarrowText(settings.clientId);
        }
        SetStatus(status, status::kSuccess);
        return 1;
    });
}

extern "C" UDRV_API int32_t UDrvOpenExt2W(int32_t /*ignored*/, const UDrvChar* settingsJson,
                                          UDrvChar* version, int32_t* status) {
    return Fenced<int32_t>(0, [&]() -> int32_t {
        DriverState& state = TheDriverState();
        if (!BeginOpen(state, version, status)) return 0;
        SettingsReading reading = ReadDriverSettings(HostText(settingsJson));
        state.settingsAsRead = reading.settings;
        if (reading.failed) {
            SetStatus(status, status::kSettingsRejected);
            return 0;
        }
        const DriverSettings& settings = reading.settings;
        state.connectionTimeout = settings.timeoutStartRx < kMinimumDocumentTimeoutMs
                                      ? kMinimumDocumentTimeoutMs
                                      : settings.timeoutStartRx;
        state.keepAliveInterval = settings.long1;
        state.clientId = NarrowText(settings.str1);
        state.settingsAsApplied = std::move(reading.settings);
        SetStatus(status, status::kSuccess);
        return 1;
    });
}

extern "C" UDRV_API void UDrvClose(void) {
    FencedVoid([] {
        DriverState& state = TheDriverState();
        CloseSessions(state);
        state.readResults.clear();
    });
}

extern "C" UDRV_API int32_t UDrvGetTypeW(void) { return kDriverType; }

extern "C" UDRV_API void* UDrvSetDriverTaskInterface(void* taskInterface) {
    TheDriverState().taskInterface.store(static_cast<DriverTaskInterface*>(taskInterface));
    return taskInterface;
}
