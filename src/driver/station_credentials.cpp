#include "driver/station_credentials.h"

#include "config/credential_provider.h"
#include "driver/driver_state.h"
#include "mqtt/text_conversion.h"

namespace mqttdrv {

ConnectCredentials LookUpStationCredentials(const DriverState& state, std::u16string_view driverName,
                                            std::u16string_view station) {
    const DriverSettings& settings = state.settingsAsRead;
    if (!settings.driverAuthentication) return {};
    StationCredentials found;
    const CredentialProvider provider(std::u16string(driverName), settings.appPath);
    if (!provider.GetCredentials(station, found)) return {};
    return ConnectCredentials{NarrowText(found.userName), NarrowText(found.password)};
}

}  // namespace mqttdrv
