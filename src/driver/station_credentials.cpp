#include "driver/station_credentials.h"

#include "config/credential_provider.h"
#include "text/utf8.h"

namespace mqttdrv {

ConnectCredentials LookUpStationCredentials(const DriverSettings& settings,
                                            std::u16string_view driverName,
                                            std::u16string_view station) {
    if (!settings.driverAuthentication) return {};
    StationCredentials found;
    const CredentialProvider provider(std::u16string(driverName), settings.appPath);
    if (!provider.GetCredentials(station, found)) return {};
    // The protocol carries user names and passwords as UTF-8.
    return ConnectCredentials{WideToUtf8(found.userName), WideToUtf8(found.password)};
}

CredentialSource StationCredentialSource(const DriverSettings& settings, std::u16string driverName,
                                         std::u16string station) {
    if (!settings.driverAuthentication) return {};
    return [&settings, driverName = std::move(driverName), station = std::move(station)] {
        return LookUpStationCredentials(settings, driverName, station);
    };
}

}  // namespace mqttdrv
