// The blocks of a PEM file ("-----BEGIN LABEL-----" ... "-----END LABEL-----"), as certificate
// and key files hold them, in file order. Text around and between blocks is ignored, as OpenSSL
// does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mqttdrv {

struct PemBlock {
    std::string label;       // "CERTIFICATE", "PRIVATE KEY", "ENCRYPTED PRIVATE KEY", ...
    bool encrypted = false;  // an old-style key with "Proc-Type: 4,ENCRYPTED"
    std::string der;         // the decoded body
    std::string text;        // the whole block, from BEGIN to END line
};

// Blocks whose END line is missing or whose body is not Base64 are left out.
std::vector<PemBlock> SplitPemBlocks(std::string_view file);

bool IsPrivateKeyLabel(std::string_view label);
bool IsCertificateLabel(std::string_view label);

}  // namespace mqttdrv
