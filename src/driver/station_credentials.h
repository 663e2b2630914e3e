// The credentials a read or write start connects with.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "config/credential_provider.h"
#include "config/driver_settings.h"
#include "driver/driver_state.h"
#include "mqtt/broker_sessions.h"

namespace mqttdrv {

// With per-station authentication on, the station's user name and password from the project
// configuration file; otherwise, or when none are found, empty ones. Why none were found is
// logged once per station and cause, never a user name, password or key.
ConnectCredentials LookUpStationCredentials(const DriverSettings& settings,
                                            std::u16string_view driverName,
                                            std::u16string_view station,
                                            std::map<std::u16string, std::u16string>& causesTold);

// The look-up as the sessions ask for it: run only when a connection has to be made.
CredentialSource StationCredentialSource(DriverState& state, std::u16string driverName,
                                         std::u16string station);

// The log line for a look-up that found nothing to send; empty for Found.
std::u16string CredentialCauseLine(const CredentialLookup& lookup, std::u16string_view station,
                                   std::u16string_view appPath);

}  // namespace mqttdrv
