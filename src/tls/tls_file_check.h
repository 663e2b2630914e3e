// Reading a certificate or key file named in the settings, with the one set of reasons a file
// cannot serve (a folder, missing, unreadable, too large, empty) for every TLS file.
#pragma once

#include <string>

namespace mqttdrv {

struct CertificateFileRead {
    std::string bytes;
    std::string problem;  // "does not exist", ...; empty when bytes were read
};

CertificateFileRead ReadCertificateFile(const std::u16string& path);

// What is wrong with a file meant to hold PEM certificates: empty when it holds at least one.
std::string TrustFileProblem(const std::u16string& path);

}  // namespace mqttdrv
