// The certificate authorities the operating system trusts, for brokers with publicly trusted
// certificates: Windows' ROOT store (CryptoAPI), the system bundle on POSIX.
#pragma once

#include <string>

namespace mqttdrv::platform {

// Every trusted root certificate as PEM, one after the other; empty when none can be read.
std::string SystemTrustedRootsPem();

}  // namespace mqttdrv::platform
