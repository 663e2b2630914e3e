// What TLS connections are made with, built at each open from the settings: the CA file, the
// host-name check, and each "certificates" entry with its files sorted. What cannot work is said
// in the log here, once per open, naming the file; the open itself still succeeds.
#pragma once

#include "config/driver_settings.h"
#include "mqtt/tls_parameters.h"

namespace mqttdrv {

TlsParameters ConfigureTls(const DriverSettings& settings);

}  // namespace mqttdrv
