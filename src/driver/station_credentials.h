// The credentials a read or write start connects with.
#pragma once

#include <string_view>

#include "config/driver_settings.h"
#include "mqtt/broker_sessions.h"

namespace mqttdrv {

// With per-station authentication on, the station's user name and password from the project
// configuration file; otherwise, or when none are found, empty ones.
ConnectCredentials LookUpStationCredentials(const DriverSettings& settings,
                                            std::u16string_view driverName,
                                            std::u16string_view station);

// The look-up as the sessions ask for it: run only when a connection has to be made.
CredentialSource StationCredentialSource(const DriverSettings& settings, std::u16string driverName,
                                         std::u16string station);

}  // namespace mqttdrv
