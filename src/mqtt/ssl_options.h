// The TLS options of one connect request, built from one broker's TLS settings: owns the
// library's MQTTAsync_SSLOptions and every string it points into, so the request can never point
// at freed text. Filled at the newest structure version the driver knows; StepDown() gives an
// older client library what it takes.
#pragma once

#include <string>

#include "mqtt/mqtt_api.h"
#include "tls/tls_parameters.h"

namespace mqttdrv {

class SslOptions {
  public:
    // `trustStore`: the file the library is to trust (the CA file, or the entry's private trust
    // file), in the library's form. `entry` may be null.
    SslOptions(const TlsParameters& tls, const BrokerTlsEntry* entry, std::string trustStore,
               void* errorContext);
    SslOptions(const SslOptions&) = delete;
    SslOptions& operator=(const SslOptions&) = delete;

    MQTTAsync_SSLOptions* Get() { return &options_; }
    bool VerifiesHostName() const { return options_.verify != 0; }
    const std::string& TrustStore() const { return trustStore_; }
    const std::string& CipherList() const { return cipherList_; }

    // One structure version less; false when there is none.
    bool StepDown();
    // Below the version the driver fills: the line that says what is missing, else empty.
    std::string OlderVersionNote() const;

    static constexpr int kNewestVersion = 5;

  private:
    MQTTAsync_SSLOptions options_ = MQTTAsync_SSLOptions_initializer;
    std::string trustStore_;
    std::string clientCertificate_;
    std::string clientKey_;
    std::string cipherList_;
};

}  // namespace mqttdrv
