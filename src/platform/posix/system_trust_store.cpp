/*
 * Reads the system certificate bundle as PEM from the first of two fixed file locations that
 * exists and is non-empty.
 */
#include "platform/system_trust_store.h"

#include <fstream>
#include <iterator>

namespace mqttdrv::platform {

std::string SystemTrustedRootsPem() {
    // Debian and Ubuntu, then Fedora and its kin.
    for (const char* bundle :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
        std::ifstream in(bundle, std::ios::binary);
        if (!in) continue;
        std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty file falls through to the next location.
        if (!pem.empty()) return pem;
    }
    return {};
}

}  // namespace mqttdrv::platform
