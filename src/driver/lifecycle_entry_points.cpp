// Open, close, type and task-interface hand-over.
#include "driver/driver_state.h"
#include "driver/entry_fence.h"
#include "driver/status_codes.h"
#include "host/host_settings_record.h"
#include "host/host_text.h"
#include "mqtt_driver/udrv.h"
#include "text/utf8.h"
#include "tls/tls_configuration.h"

using namespace mqttdrv;
using mqttdrv::host::FromHostText;

namespace {

// The u"" prefix turns the build's version text into a UTF-16 literal. Every open copies it out,
// including one that then fails to bind.
constexpr char16_t kVersionText[] = u"" MQTTDRV_VERSION_TEXT;
// Only the settings-document open applies this floor. A document giving 500 ms connects with 1500,
// while one giving 3000 keeps 3000.
constexpr uint16_t kMinimumDocumentTimeoutMs = 1500;
// The value UDrvGetTypeW hands the host.
constexpr int32_t kDriverType = 3;

// Steps shared by both open forms: version text, status, flag, binding.
bool BeginOpen(DriverState& state, UDrvChar* version, int32_t* status) {
    // Version and success are written before the bind, so a failed bind still leaves the version
    // text and only changes the status. Clearing the flag means the first read finish after an
    // open reports only what arrived since.
    host::CopyToHostBuffer(kVersionText, version);
    SetStatus(status, status::kSuccess);
    state.sessions.ClearTopicsUpdated();
    if (!state.sessions.Bind()) {
        SetStatus(status, status::kBindingFailed);
        return false;
    }
    return true;
}

// Every successful open replaces the connection values; the trust store always follows the
// settings of the last successful settings-document open.
void ConfigureSessions(DriverState& state, uint16_t timeoutMs, int32_t keepAliveSeconds,
                       std::u16string_view clientId) {
    // Everything is gathered into one value and moved in, so the sessions take the whole
    // configuration in a single call.
    ConnectionParameters parameters;
    parameters.connectionTimeoutMs = timeoutMs;
    parameters.keepAliveSeconds = keepAliveSeconds;
    parameters.clientId = WideToUtf8(clientId);  // the protocol carries identifiers as UTF-8
    parameters.tls = ConfigureTls(state.settingsAsApplied.tls, state.settingsAsApplied.appPath);
    state.sessions.Configure(std::move(parameters));
}

}  // namespace

extern "C" UDRV_API int32_t UDrvOpenW(int32_t /*ignored*/, const void* hostSettingsRecord,
                                      UDrvChar* version, int32_t* status) {
    return Fenced<int32_t>(0, [&]() -> int32_t {
        DriverState& state = TheDriverState();
        if (!BeginOpen(state, version, status)) return 0;
        // Without a record, the open changes no connection values, and the sessions keep whatever
        // the last successful open gave them.
        if (hostSettingsRecord != nullptr) {
            const host::HostConnectionSettings settings =
                host::ReadHostSettingsRecord(hostSettingsRecord);
            // No floor for the time-out of this form.
            ConfigureSessions(state, settings.connectionTimeoutMs, settings.keepAliveSeconds,
                              settings.clientId);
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
        // The read settings are kept even when rejected, because credential look-ups use them.
        // Timeouts and TLS come only from settings that passed.
        SettingsReading reading = ReadDriverSettings(FromHostText(settingsJson));
        state.settingsAsRead = reading.settings;
        if (reading.failed) {
            SetStatus(status, status::kSettingsRejected);
            return 0;
        }
        state.settingsAsApplied = std::move(reading.settings);
        const DriverSettings& settings = state.settingsAsApplied;
        const uint16_t timeoutMs = settings.timeoutStartRx < kMinimumDocumentTimeoutMs
                                       ? kMinimumDocumentTimeoutMs
                                       : settings.timeoutStartRx;
        // The document's long1 becomes the keep-alive in seconds and str1 the client id.
        ConfigureSessions(state, timeoutMs, settings.long1, settings.str1);
        SetStatus(status, status::kSuccess);
        return 1;
    });
}

// Closes every broker session before the read results are released.
extern "C" UDRV_API void UDrvClose(void) {
    FencedVoid([] {
        DriverState& state = TheDriverState();
        state.sessions.CloseAll();
        // Released, not just emptied: a host may unload the driver after closing it.
        ReleaseValue(state.readResults);
    });
}

extern "C" UDRV_API int32_t UDrvGetTypeW(void) { return kDriverType; }

// The pointer is stored atomically for the read finish, which loads it to fetch the host's own
// value of an item that received nothing. A null pointer makes such items come back empty.
extern "C" UDRV_API void* UDrvSetDriverTaskInterface(void* taskInterface) {
    TheDriverState().taskInterface.store(static_cast<DriverTaskInterface*>(taskInterface));
    return taskInterface;
}
