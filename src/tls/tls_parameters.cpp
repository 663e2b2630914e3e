/*
 * Finds the per-broker TLS entry for a connection by comparing the port as decimal text and the
 * host ignoring ASCII case. An entry's square brackets are dropped before the host comparison, and
 * the first match in list order wins.
 */
#include "tls/tls_parameters.h"

#include "text/ascii_case.h"

namespace mqttdrv {
namespace {

// "[::1]" in an entry names the same broker as the station's [::1].
std::string_view Unbracketed(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

}  // namespace

const BrokerTlsEntry* FindTlsEntry(const TlsParameters& tls, const std::string& host,
                                   uint16_t port) {
    const std::string portText = std::to_string(port);
    for (const BrokerTlsEntry& entry : tls.entries) {
        if (entry.port == portText && EqualIgnoringAsciiCase<char>(Unbracketed(entry.host), host)) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace mqttdrv
