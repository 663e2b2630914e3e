/*
 * Implements CAES by building a fresh CRijndael for each call from the key text and the fixed
 * initial chain. The byte, vector and text forms are all layered on EncryptBuffer and
 * DecryptBuffer. EncryptText turns UTF-16 into little-endian bytes plus a zero unit, encrypts them
 * and hex-encodes the result; DecryptText and DecryptRangeToText undo this. The object holds only
 * the key text and the mode, so calls share no cipher state, and each public method catches
 * exceptions and reports failure through its result.
 */
#include "crypto/aes.h"

#include <cstring>
#include <limits>
#include <utility>

#include "crypto/hex_codec.h"
#include "crypto/key_material.h"
#include "crypto/rijndael.h"
#include "text/utf16le.h"

namespace cryptolibrary {

namespace {

constexpr int32_t kAesBlock = 16;
constexpr int32_t kTrailer = 4;  // plain length, 32-bit little-endian, in the last bytes
// Ceiling for padded lengths, because buffer lengths and results are int32_t.
constexpr int64_t kMaxLength = std::numeric_limits<int32_t>::max();

bool IsKnownMode(int32_t mode) {
    return mode == CRijndael::ECB || mode == CRijndael::CBC || mode == CRijndael::CFB;
}

// Input length rounded up to whole blocks with room for the trailer; -1 when it does not fit
// the 32-bit lengths of the buffer interface.
int64_t PaddedLength(int64_t inLength) {
    // Worked examples: 13 bytes round up to 16 with 3 spare, which is below 4, so 32; 12 bytes
    // give 16 with exactly 4 spare; 16 bytes give 16 with none spare, so 32.
    int64_t padded = (inLength + kAesBlock - 1) / kAesBlock * kAesBlock;
    if (padded - inLength < kTrailer) padded += kAesBlock;
    return padded > kMaxLength ? -1 : padded;
}

// A fresh cipher for every call: every message starts from the same fixed initial chain.
CRijndael MakeCipher(const std::u16string& keyText) {
    uint8_t key[kAesBlock] = {};
    for (std::size_t i = 0; i < keyText.size() && i < sizeof key; ++i) {
        key[i] = static_cast<uint8_t>(keyText[i] & 0xffu);
    }
    CRijndael cipher;
    // Both lengths are 16 bytes, giving AES-128 over 16-byte blocks.
    cipher.SetKey(key, mqttdrv::keymaterial::kInitialChain, kAesBlock, kAesBlock);
    return cipher;
}

}  // namespace

CAES::CAES(std::u16string keyText) : keyText_(std::move(keyText)) {}

CAES::CAES(std::u16string keyText, int32_t mode) : mode_(mode), keyText_(std::move(keyText)) {}

CAES::~CAES() = default;

int32_t CAES::EncryptBuffer(const uint8_t* in, uint8_t* out, int32_t inLength,
                            int32_t outCapacity) {
    // This test comes before the pointer checks, so a length of 0 gives 0 even with null pointers.
    if (inLength <= 0) return 0;
    if (in == nullptr || out == nullptr || !IsKnownMode(mode_)) return -1;
    const int64_t padded = PaddedLength(inLength);
    if (padded < 0 || outCapacity < padded) return -1;
    try {
        // The working copy is zero-filled, so the gap between the plain bytes and the trailer
        // reads as zeros, and the caller's input is never enciphered in place.
        std::vector<uint8_t> run(static_cast<std::size_t>(padded), 0);
        std::memcpy(run.data(), in, static_cast<std::size_t>(inLength));
        const auto length = static_cast<uint32_t>(inLength);
        // Trailer bytes run least significant first: a length of 300 (0x12C) is written as 2C 01
        // 00 00.
        for (int i = 0; i < kTrailer; ++i) {
            run[run.size() - kTrailer + i] = static_cast<uint8_t>(length >> (8 * i));
        }
        CRijndael cipher = MakeCipher(keyText_);
        cipher.EncryptBlocks(run.data(), out, run.size(), mode_);
        return static_cast<int32_t>(padded);
    } catch (...) {
        return -1;
    }
}

int32_t CAES::DecryptBuffer(const uint8_t* in, uint8_t* out, int32_t inLength,
                            int32_t outCapacity) {
    if (inLength <= 0) return 0;
    if (in == nullptr || out == nullptr || !IsKnownMode(mode_)) return -1;
    // The output must hold the whole run, because the trailer is read back from its last 4 bytes.
    if (inLength % kAesBlock != 0 || outCapacity < inLength) return -1;
    try {
        CRijndael cipher = MakeCipher(keyText_);
        cipher.DecryptBlocks(in, out, static_cast<std::size_t>(inLength), mode_);
    } catch (...) {
        return -1;
    }
    const uint8_t* trailer = out + inLength - kTrailer;
    const auto length =
        static_cast<int32_t>(uint32_t{trailer[0]} | uint32_t{trailer[1]} << 8 |
                             uint32_t{trailer[2]} << 16 | uint32_t{trailer[3]} << 24);
    // A trailer with its top byte at 0x80 or above casts to a negative length and is refused, as
    // is any length beyond the run.
    if (length < 0 || length > inLength) return -1;
    return length;
}

bool CAES::EncryptBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
    // Sizes above the int32_t range are refused before the narrowing cast below.
    if (out == nullptr || in.size() > static_cast<std::size_t>(kMaxLength)) return false;
    const auto inLength = static_cast<int32_t>(in.size());
    // Empty input pads to 0, EncryptBuffer returns 0, and `out` becomes an empty vector with the
    // result true.
    const int64_t padded = in.empty() ? 0 : PaddedLength(inLength);
    if (padded < 0) return false;
    try {
        std::vector<uint8_t> cipher(static_cast<std::size_t>(padded));
        const int32_t written =
            EncryptBuffer(in.data(), cipher.data(), inLength, static_cast<int32_t>(padded));
        if (written < 0) return false;
        // Trims the vector to the count EncryptBuffer reports.
        cipher.resize(static_cast<std::size_t>(written));
        *out = std::move(cipher);
        return true;
    } catch (...) {
        return false;
    }
}

bool CAES::DecryptBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
    if (out == nullptr || in.size() > static_cast<std::size_t>(kMaxLength)) return false;
    const auto inLength = static_cast<int32_t>(in.size());
    try {
        std::vector<uint8_t> plain(in.size());
        // The capacity equals the input length, which is what DecryptBuffer demands; the vector is
        // then cut to the trailer's length.
        const int32_t length = DecryptBuffer(in.data(), plain.data(), inLength, inLength);
        if (length < 0 || length > inLength) return false;
        plain.resize(static_cast<std::size_t>(length));
        *out = std::move(plain);
        return true;
    } catch (...) {
        return false;
    }
}

bool CAES::EncryptText(std::u16string_view text, std::u16string* out) {
    if (out == nullptr) return false;
    // The text is a zero-terminated one: it ends at its first zero unit, which is encrypted too.
    const std::size_t end = text.find(u'\0');
    if (end != std::u16string_view::npos) text = text.substr(0, end);
    // With at most kMaxLength/2 - 1 units, the bytes plus the 2-byte terminator come to 2147483646
    // at most, which fits kMaxLength.
    if (text.size() > static_cast<std::size_t>(kMaxLength / 2 - 1)) return false;
    try {
        std::vector<uint8_t> bytes;
        mqttdrv::AppendUtf16Le(text, bytes);
        // The terminating zero unit as two zero bytes; DecryptText later requires the plain bytes
        // to end with them.
        bytes.push_back(0);
        bytes.push_back(0);
        std::vector<uint8_t> cipher;
        if (!EncryptBytes(bytes, &cipher)) return false;
        std::u16string hex;
        mqttdrv::BytesToHex(cipher, hex);
        *out = std::move(hex);
        // Two or more bytes pad to at least one block, so a successful encryption gives 32 or more
        // hex digits.
        return !out->empty();
    } catch (...) {
        return false;
    }
}

bool CAES::DecryptText(std::u16string_view hexText, std::u16string* out) {
    if (out == nullptr) return false;
    try {
        std::vector<uint8_t> cipher;
        if (!mqttdrv::HexToBytes(hexText, cipher)) return false;
        std::vector<uint8_t> plain;
        if (!DecryptBytes(cipher, &plain)) return false;
        // Fewer than 2 bytes cannot hold the terminating zero unit.
        if (plain.size() < 2) return false;
        if (plain[plain.size() - 1] == 0 && plain[plain.size() - 2] == 0) {
            *out = mqttdrv::ReadUtf16Le(plain.data(), plain.size());
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool CAES::DecryptRangeToText(const std::vector<uint8_t>& in, std::size_t start, std::size_t end,
                              std::u16string* out) {
    if (out == nullptr || end > in.size() || start >= end) return false;
    const std::size_t range = end - start;
    if (range > static_cast<std::size_t>(kMaxLength)) return false;
    const auto rangeLength = static_cast<int32_t>(range);
    try {
        // As many 16-bit units as the range has bytes, zero-filled: there is always a zero unit
        // after the decrypted bytes.
        std::vector<uint8_t> buffer(range * 2, 0);
        const int32_t length =
            DecryptBuffer(in.data() + start, buffer.data(), rangeLength, rangeLength);
        if (length < 0 || length > rangeLength) return false;
        // Only the plain bytes count: padding and the length trailer are not text.
        *out = mqttdrv::ReadUtf16Le(buffer.data(), static_cast<std::size_t>(length));
        return true;
    } catch (...) {
        return false;
    }
}

bool CAES::DecryptToText(const std::vector<uint8_t>& in, std::u16string* out) {
    // An empty input fails here, since start then equals end.
    return DecryptRangeToText(in, 0, in.size(), out);
}

}  // namespace cryptolibrary
