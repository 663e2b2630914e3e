#include "driver/station_credentials.h"

#include "driver/driver_state.h"

namespace mqttdrv {

ConnectCredentials LookUpStationCredentials(const DriverState& state, std::u16string_view driverName,
                                            std::u16string_view station) {
    (void)driverName;
    (void)station;
    if (!state.settingsAsRead.driverAuthentication) return {};
    return {};
}

}  // namespace mqttdrv
