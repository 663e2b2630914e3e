// The credentials a read start connects with.
#pragma once

#include <string_view>

#include "mqtt/broker_connection.h"

namespace mqttdrv {

struct DriverState;

// With per-station authentication on, the station's user name and password from the project
// configuration file, narrowed; otherwise, or when none are found, empty ones.
ConnectCredentials LookUpStationCredentials(const DriverState& state, std::u16string_view driverName,
                                            std::u16string_view station);

}  // namespace mqttdrv
