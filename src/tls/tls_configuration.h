// What TLS connections are made with, built at each open from the settings: the CA file, the
// host-name check, the TLS floor, and each "certificates" entry with its files sorted. What
// cannot work, or works only insecurely, is said in the log here, once per open, naming the file;
// the open itself still succeeds.
#pragma once

#include <string>

#include "tls/tls_parameters.h"
#include "tls/tls_settings.h"

namespace mqttdrv {

TlsParameters ConfigureTls(const TlsSettings& settings, const std::u16string& appPath);

}  // namespace mqttdrv
