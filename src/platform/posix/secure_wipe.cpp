/*
 * Wipes through OpenSSL's cleanse; null pointers and zero sizes are skipped.
 */
#include "platform/secure_wipe.h"

#include <openssl/crypto.h>

namespace mqttdrv::platform {

void WipeBytes(void* data, std::size_t size) {
    if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

}  // namespace mqttdrv::platform
