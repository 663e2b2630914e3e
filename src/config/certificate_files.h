// The files of one "certificates" entry, sorted by what they hold rather than by their names:
// a private key is the client key; a certificate that is no CA is the client certificate (CA
// certificates after it in the same file are its chain); a CA certificate, or any certificate of
// a self-signed broker's entry, is trusted for that broker.
#pragma once

#include <string>
#include <vector>

#include "config/driver_settings.h"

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

// "is_self_signed": "true" (letter case ignored).
bool IsPinnedEntry(const CertificateEntry& entry);

}  // namespace mqttdrv
