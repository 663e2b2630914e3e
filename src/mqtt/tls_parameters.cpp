/*
 * Looks up a broker's TLS entry by decimal port text and a case-blind host.
 */
#include "mqtt/tls_parameters.h"

#include "text/ascii_case.h"

namespace mqttdrv {

const BrokerTlsEntry* FindTlsEntry(const TlsParameters& tls, const BrokerAddress& address) {
    const std::string port = std::to_string(address.port);
    for (const BrokerTlsEntry& entry : tls.entries) {
        // The returned pointer points into tls.entries and stays valid only while that vector is
        // unchanged.
        if (entry.port == port && EqualIgnoringAsciiCase<char>(entry.host, address.host)) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace mqttdrv
