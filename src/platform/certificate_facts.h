// What the platform's certificate library tells about a certificate and a private key: OpenSSL
// on POSIX, the system's CryptoAPI on Windows (the Windows build carries no OpenSSL of its own).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mqttdrv::platform {

struct CertificateFacts {
    bool isCa = false;  // basic constraints say CA
    // Could sign other certificates in a chain the library accepts: a CA, or an old (version 1)
    // self-signed certificate, which OpenSSL takes as one.
    bool mayIssue = false;
    bool selfIssued = false;  // subject and issuer are the same name
    bool expired = false;
    bool notYetValid = false;
};

// Nothing when `der` is not an X.509 certificate.
std::optional<CertificateFacts> InspectCertificate(std::string_view der);

enum class KeyMatch { Matches, DoesNotMatch, Unknown };

// Whether the PEM private key `keyPem` belongs to the certificate; Unknown where the platform's
// library cannot tell (the client library then finds out at the connect).
KeyMatch CheckKeyMatchesCertificate(std::string_view keyPem, std::string_view certificateDer);

}  // namespace mqttdrv::platform
