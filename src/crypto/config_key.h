// The configuration key: protects the project configuration file and the credentials stored in
// it. It is derived from fixed key material on every use and never stored.
#pragma once

#include <string>
#include <string_view>

namespace mqttdrv {

// 32 upper-case hexadecimal characters (an MD5 digest of the mixed key material).
std::u16string BuildConfigKey();

// CAES (CBC) under BuildConfigKey() and EncryptText: `plain` to hex text in `hexOut`.
// False on failure, `hexOut` untouched.
bool EncryptWithConfigKey(std::u16string_view plain, std::u16string& hexOut);

// The reverse: hex text to plain text in `plainOut`. False when the text cannot be decrypted;
// `plainOut` then keeps what it had. Never throws.
bool DecryptWithConfigKey(std::u16string_view hexText, std::u16string& plainOut);

}  // namespace mqttdrv
