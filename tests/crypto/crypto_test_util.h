// Helpers shared by the crypto tests: hex literals, seeded random bytes, and OpenSSL's libcrypto
// as an independent oracle (used by the tests only, never by the driver).
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cryptotest {

using Bytes = std::vector<uint8_t>;

// Strict decoder for literals in tests (the codec under test is lenient on purpose).
inline Bytes Hex(std::string_view text) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("bad hex literal");
    };
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits.push_back(c);
    }
    if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex literal");
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(nibble(digits[i]) * 16 + nibble(digits[i + 1])));
    }
    return out;
}

inline std::string LowerHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

inline Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(byte(rng));
    return out;
}

inline Bytes Utf16Le(std::u16string_view text) {
    Bytes out;
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit & 0xff));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return out;
}

enum class OracleMode { Ecb, Cbc, Cfb };

// AES with libcrypto, no padding, one call: ECB, CBC or CFB128 over whole blocks.
inline Bytes OpenSslAes(OracleMode mode, bool encrypt, const Bytes& key, const Bytes& iv,
                        const Bytes& in) {
    const EVP_CIPHER* cipher = nullptr;
    switch (key.size()) {
        case 16:
            cipher = mode == OracleMode::Ecb   ? EVP_aes_128_ecb()
                     : mode == OracleMode::Cbc ? EVP_aes_128_cbc()
                                               : EVP_aes_128_cfb128();
            break;
        case 24:
            cipher = mode == OracleMode::Ecb   ? EVP_aes_192_ecb()
                     : mode == OracleMode::Cbc ? EVP_aes_192_cbc()
                                               : EVP_aes_192_cfb128();
            break;
        case 32:
            cipher = mode == OracleMode::Ecb   ? EVP_aes_256_ecb()
                     : mode == OracleMode::Cbc ? EVP_aes_256_cbc()
                                               : EVP_aes_256_cfb128();
            break;
        default:
            throw std::invalid_argument("key size");
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 32);
    int n1 = 0;
    int n2 = 0;
    const bool ok =
        EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(),
                          mode == OracleMode::Ecb ? nullptr : iv.data(), encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
        EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("libcrypto AES failed");
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

inline Bytes OpenSslMd5(const Bytes& in) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (EVP_Digest(in.data(), in.size(), out.data(), &n, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("libcrypto MD5 failed");
    }
    out.resize(n);
    return out;
}

}  // namespace cryptotest
