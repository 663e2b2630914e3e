// The TLS part of the settings document, stored exactly as the document spells it: the CA file,
// the top-level host-name check, and the "certificates" entries.
#pragma once

#include <string>
#include <vector>

namespace mqttdrv {

// One element of "certificates".
struct CertificateEntry {
    std::u16string host;
    std::u16string port;
    std::vector<std::u16string> crtFilePaths;
    std::u16string isSelfSigned;
    std::u16string tlsVersion;
    // "false" turns the check that the broker's certificate names the host off for this broker;
    // empty when absent.
    std::u16string verifyHostName;
};

struct TlsSettings {
    std::u16string caFilePath;
    std::vector<CertificateEntry> certificates;
    // "0" turns the check that a broker's certificate names its host off for every broker
    // without an entry saying otherwise; empty when absent.
    std::u16string verifyHostName;
    // "1" adds the system's trusted root certificates to the trust of every ssl:// station;
    // empty when absent.
    std::u16string useOsTrustStore;
};

}  // namespace mqttdrv
