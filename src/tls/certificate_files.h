// The files of one "certificates" entry, sorted by what they hold rather than by their names:
// a private key is the client key. In an ordinary entry a certificate that is no CA is the client
// certificate (CA certificates after it in the same file are its chain) and CA certificates are
// trusted beside the CA file. In a pinned entry ("is_self_signed": "true") the certificate whose
// public key is the entry's key is the client's and every other one is a broker certificate
// trusted for itself; a certificate that could sign others has no place there.
#pragma once

#include <string>
#include <vector>

#include "tls/tls_settings.h"

namespace mqttdrv {

struct SortedCertificateFiles {
    std::u16string clientCertificateFile;  // empty: no client certificate
    std::u16string clientKeyFile;
    std::string trustedPem;  // the certificates trusted for this broker, as PEM text
    // What makes the entry unusable, one sentence each naming the file and what to do.
    std::vector<std::string> problems;
};

// Paths are relative to appPath as ca_file_path is, absolute as given.
SortedCertificateFiles SortCertificateFiles(const CertificateEntry& entry,
                                            const std::u16string& appPath);

// "is_self_signed" says yes ("true" or "1", blanks and letter case ignored).
bool IsPinnedEntry(const CertificateEntry& entry);

// The certificate blocks of PEM text, joined: what a trust file may hold (never a key).
std::string CertificatesOnly(const std::string& pemText);

}  // namespace mqttdrv
