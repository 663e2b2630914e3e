/*
 * Collects every certificate in the Windows ROOT system store into one PEM text, each as a Base64
 * block with header lines; a store that cannot be opened gives the empty text.
 */
#include "platform/system_trust_store.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

namespace mqttdrv::platform {

std::string SystemTrustedRootsPem() {
    const HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr) return {};
    std::string pem;
    const CERT_CONTEXT* certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
        DWORD size = 0;
        // The first call has no buffer and only asks for the size, terminating zero included; a
        // certificate that cannot be encoded is skipped.
        if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded,
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size)) {
            continue;
        }
        std::string block(size, '\0');
        if (CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded,
                                 CRYPT_STRING_BASE64HEADER, block.data(), &size)) {
            // After a successful write, size no longer counts the terminating zero, so the block
            // is trimmed to the text alone.
            block.resize(size);
            pem += block;
        }
    }
    CertCloseStore(store, 0);
    return pem;
}

}  // namespace mqttdrv::platform
