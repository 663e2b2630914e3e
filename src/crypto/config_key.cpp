/*
 * Derives the configuration key by copying seven units of the first two fixed texts into a copy of
 * the third and hashing the UTF-16LE bytes of the result to hex. That hex text then serves as the
 * CAES key text in CBC mode for the encrypt and decrypt helpers. The key is rebuilt on every call;
 * CAES uses only the first 16 of its hex digits.
 */
#include "crypto/config_key.h"

#include <cstdint>
#include <vector>

#include "crypto/aes.h"
#include "crypto/key_material.h"
#include "crypto/md5.h"
#include "crypto/rijndael.h"
#include "text/utf16le.h"

namespace mqttdrv {

std::u16string BuildConfigKey() {
    using namespace keymaterial;
    const std::u16string_view a = kConfigKeyTextA;
    const std::u16string_view b = kConfigKeyTextB;
    std::u16string c = kConfigKeyTextC;
    // The mixing of the three texts is part of the key format; it must not change either.
    c[1] = a[3];
    c[2] = a[5];
    c[3] = a[2];
    c[4] = a[7];
    c[5] = b[9];
    c[6] = b[2];
    c[7] = b[1];
    std::vector<uint8_t> bytes;
    mqttdrv::AppendUtf16Le(c, bytes);
    return HashBytesToHex(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool EncryptWithConfigKey(std::u16string_view plain, std::u16string& hexOut) {
    try {
        cryptolibrary::CAES aes(BuildConfigKey(), cryptolibrary::CRijndael::CBC);
        return aes.EncryptText(plain, &hexOut);
    } catch (...) {
        return false;
    }
}

bool DecryptWithConfigKey(std::u16string_view hexText, std::u16string& plainOut) {
    try {
        cryptolibrary::CAES aes(BuildConfigKey(), cryptolibrary::CRijndael::CBC);
        return aes.DecryptText(hexText, &plainOut);
    } catch (...) {
        return false;
    }
}

}  // namespace mqttdrv
