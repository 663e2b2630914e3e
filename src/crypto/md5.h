// MD5 (RFC 1321) and the hexadecimal digests that turn pass phrases and fixed key material into
// key texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cryptolibrary {

class CMD5 {
  public:
    using Digest16 = std::array<uint8_t, 16>;

    CMD5() = default;
    ~CMD5();

    // The 16 digest bytes of `length` bytes (any length, 0 included).
    static Digest16 Digest(const uint8_t* bytes, std::size_t length);

    // The digest as 32 upper-case hex characters into `out`. A length of 0 or less (or a null
    // pointer) gives the empty text, not the digest of the empty message: key texts derived
    // from nothing stay empty.
    void DigestHex(const uint8_t* bytes, int32_t length, std::u16string& out) const;
};

}  // namespace cryptolibrary

namespace mqttdrv {

// DigestHex through a temporary CMD5.
std::u16string HashBytesToHex(const uint8_t* bytes, int32_t length);

// Digest of the UTF-16LE bytes of `text` (2 bytes a unit) up to its first zero unit, which is not
// included. The empty text gives the empty text.
std::u16string HashTextToHex(std::u16string_view text);

}  // namespace mqttdrv
