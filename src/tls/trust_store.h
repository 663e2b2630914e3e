// Where the trust store for TLS connections is: the project folder joined with the configured
// certificate file, unless that file is given with an absolute path.
#pragma once

#include <string>

namespace mqttdrv {

// Empty when no certificate file is configured. An absolute caFilePath ("/etc/ssl/ca.pem",
// "C:\certs\ca.pem", "\\server\share\ca.pem") is used as it is; a relative one follows appPath
// and "//".
std::u16string TrustStorePath(const std::u16string& appPath, const std::u16string& caFilePath);

}  // namespace mqttdrv
