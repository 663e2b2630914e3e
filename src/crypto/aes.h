// AES-128 protection of byte strings and UTF-16 texts under a key given as text.
//
// Format of a protected run: the plain bytes, zero bytes up to a multiple of 16 with at least 4
// spare, and the plain length as a 32-bit little-endian integer in the last 4 bytes; all of it
// enciphered with AES-128 (CBC unless constructed with another mode) from a fixed initial chain,
// so equal plain texts under equal keys give equal cipher texts. The text forms carry the cipher
// bytes as upper-case hexadecimal.
//
// Nothing here throws; decryption of any input (empty, truncated, odd, garbage, huge) reports
// failure through its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cryptolibrary {

class CAES {
  public:
    // The key is the first 16 units of `keyText`, each reduced to its low byte; a shorter text
    // leaves the remaining key bytes zero.
    explicit CAES(std::u16string keyText);
    // `mode` is a CRijndael chaining mode (0 ECB, 1 CBC, 2 CFB).
    CAES(std::u16string keyText, int32_t mode);
    ~CAES();

    // Pads and encrypts `in` into `out` (replaced). False for a null output or on failure, and
    // then `out` is left alone.
    bool EncryptBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>* out);
    // UTF-16LE bytes of `text` up to its first zero unit, plus a terminating zero unit,
    // encrypted, as upper-case hex.
    // True when `out` received a non-empty text; on failure `out` is left alone.
    bool EncryptText(std::u16string_view text, std::u16string* out);
    // Result: bytes written (padded length); 0 for a length of 0 or less; -1 when the output
    // capacity is too small (or a pointer is null, or the padded length would overflow).
    int32_t EncryptBuffer(const uint8_t* in, uint8_t* out, int32_t inLength, int32_t outCapacity);

    // DecryptRangeToText over the whole input.
    bool DecryptToText(const std::vector<uint8_t>& in, std::u16string* out);
    // Decrypts in[start, end) and assigns `out` from the plain bytes (as many as the length
    // trailer names, never the padding or the trailer) read as UTF-16LE text up to the first
    // zero unit. False (out untouched) for a null output, end beyond the input, start
    // not below end, or a failed decryption.
    bool DecryptRangeToText(const std::vector<uint8_t>& in, std::size_t start, std::size_t end,
                            std::u16string* out);
    // Decrypts `in` and keeps the plain bytes named by the length trailer. False (out untouched)
    // for a null output or a failed decryption.
    bool DecryptBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>* out);
    // Hex text in, UTF-16 text out. False for odd-length hex, a failed decryption or fewer than
    // 2 plain bytes. When the plain bytes end in a zero unit, `out` receives the text up to its
    // first zero unit; otherwise `out` is left as it was and the result is still true.
    bool DecryptText(std::u16string_view hexText, std::u16string* out);
    // Result: the plain length from the trailer; 0 for a length of 0 or less; -1 for a length that
    // is not a whole number of blocks, a capacity below the input length, a null pointer or a bad
    // trailer (negative or beyond the input length).
    int32_t DecryptBuffer(const uint8_t* in, uint8_t* out, int32_t inLength, int32_t outCapacity);

    int32_t BlockSize() const { return blockSize_; }
    int32_t Mode() const { return mode_; }

  private:
    int32_t blockSize_ = 16;
    int32_t mode_ = 1;
    std::u16string keyText_;
};

}  // namespace cryptolibrary
