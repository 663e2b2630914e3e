/*
 * Builds one connect request's TLS options from the settings and an optional per-broker entry,
 * keeping the strings the options point into. StepDown lowers the structure version for an older
 * client library, and OlderVersionNote tells what that lower version leaves out.
 */
#include "mqtt/ssl_options.h"

#include "mqtt/client_callbacks.h"

namespace mqttdrv {

SslOptions::SslOptions(const TlsParameters& tls, const BrokerTlsEntry* entry,
                       std::string trustStore, void* errorContext)
    : trustStore_(std::move(trustStore)), cipherList_(kTls12FloorCipherList) {
    options_.struct_version = kNewestVersion;
    options_.enableServerCertAuth = 1;
    // The settings' host-name check applies unless an entry overrides it just below.
    options_.verify = tls.verifyHostName ? 1 : 0;
    if (entry != nullptr) {
        options_.verify = entry->verifyHostName ? 1 : 0;
        clientCertificate_ = entry->clientCertificate;
        clientKey_ = entry->clientKey;
        if (!entry->cipherList.empty()) cipherList_ = entry->cipherList;
    }
    options_.trustStore = trustStore_.c_str();
    // Key store and private key are set together, and only when a client certificate is named.
    if (!clientCertificate_.empty()) {
        options_.keyStore = clientCertificate_.c_str();
        options_.privateKey = clientKey_.c_str();
    }
    options_.enabledCipherSuites = cipherList_.c_str();
    options_.ssl_error_cb = callbacks::OnTlsError;
    options_.ssl_error_context = errorContext;
}

bool SslOptions::StepDown() {
    // Stops at version 0, so repeated calls end with false.
    if (options_.struct_version == 0) return false;
    --options_.struct_version;
    return true;
}

std::string SslOptions::OlderVersionNote() const {
    const int version = options_.struct_version;
    if (version >= kNewestVersion) return "";
    std::string missing = "nothing this driver uses";
    // Below 2 both the host-name check and OpenSSL's reasons are missing; versions 3 and 4 lack
    // nothing this driver uses.
    if (version < 2) {
        missing =
            "the check that a broker's certificate names its host, and OpenSSL's reasons "
            "for TLS failures";
    } else if (version < 3) {
        missing = "OpenSSL's reasons for TLS failures";
    }
    return "The client library takes TLS options only up to version " + std::to_string(version) +
           " (this driver fills version " + std::to_string(kNewestVersion) +
           "); missing: " + missing + ". Install Paho MQTT C 1.3.12 or newer.";
}

}  // namespace mqttdrv
