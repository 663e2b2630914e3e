// Helpers shared by the crypto tests: hex literals, seeded random bytes, and an independent
// implementation as oracle (used by the tests only, never by the driver): OpenSSL's libcrypto on
// Linux, the system's CryptoAPI provider on Windows, where there is no OpenSSL.
#pragma once

#if defined(_WIN32)
// wincrypt.h needs the types of windows.h.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#else
#include <openssl/evp.h>
#endif

#include <algorithm>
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
    // Spaces are dropped first so literals may be grouped; any other non-digit reaches nibble and
    // throws.
    for (char c : text) {
        if (c != ' ') digits.push_back(c);
    }
    // An odd count would leave half a byte, so it throws rather than truncating.
    if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex literal");
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(nibble(digits[i]) * 16 + nibble(digits[i + 1])));
    }
    return out;
}

// Two digits per byte, high nibble first.
inline std::string LowerHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Output depends only on the generator's state, so a fixed seed gives the same bytes on every run
// and a failing case can be replayed.
inline Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(byte(rng));
    return out;
}

// Low byte first for each unit; surrogate pairs are written as two ordinary units.
inline Bytes Utf16Le(std::u16string_view text) {
    Bytes out;
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit & 0xff));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return out;
}

// Cfb is CFB with full 16-byte feedback in both oracle implementations.
enum class OracleMode { Ecb, Cbc, Cfb };

#if defined(_WIN32)
namespace windowsoracle {

// A CryptoAPI context that lives for one oracle call.
class Provider {
  public:
    // CRYPT_VERIFYCONTEXT opens an ephemeral context with no stored key container, which is enough
    // for imported keys and hashes.
    Provider() {
        if (!CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES,
                                  CRYPT_VERIFYCONTEXT)) {
            throw std::runtime_error("no CryptoAPI AES provider");
        }
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    // Copying is deleted so each handle is released exactly once.
    ~Provider() { CryptReleaseContext(provider_, 0); }
    HCRYPTPROV Get() const { return provider_; }

  private:
    HCRYPTPROV provider_ = 0;
};

// An AES key in ECB mode.
class EcbKey {
  public:
    EcbKey(const Provider& provider, const Bytes& key) {
        // The key length picks AES-128, -192 or -256; any other size throws.
        ALG_ID algorithm = 0;
        switch (key.size()) {
            case 16:
                algorithm = CALG_AES_128;
                break;
            case 24:
                algorithm = CALG_AES_192;
                break;
            case 32:
                algorithm = CALG_AES_256;
                break;
            default:
                throw std::invalid_argument("key size");
        }
        // The layout of a PLAINTEXTKEYBLOB: header, key length, then key bytes. The array fits the
        // largest key, and its unused tail stays zero.
        struct KeyBlob {
            BLOBHEADER header;
            DWORD size;
            BYTE bytes[32];
        } blob{
            {PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, algorithm}, static_cast<DWORD>(key.size()), {}};
        std::copy(key.begin(), key.end(), blob.bytes);
        // ECB makes each call transform one block on its own, leaving the chaining to SystemAes.
        DWORD mode = CRYPT_MODE_ECB;
        if (!CryptImportKey(provider.Get(), reinterpret_cast<const BYTE*>(&blob), sizeof blob, 0, 0,
                            &key_) ||
            !CryptSetKeyParam(key_, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0)) {
            throw std::runtime_error("CryptoAPI key import failed");
        }
    }
    EcbKey(const EcbKey&) = delete;
    EcbKey& operator=(const EcbKey&) = delete;
    ~EcbKey() { CryptDestroyKey(key_); }

    // One 16-byte block in place; no padding (not the final block).
    void Block(bool encrypt, uint8_t* block) const {
        DWORD length = 16;
        // Final = FALSE keeps CryptoAPI from adding or stripping padding; 16 is the buffer size
        // passed for encryption.
        const bool ok = encrypt ? CryptEncrypt(key_, 0, FALSE, 0, block, &length, 16)
                                : CryptDecrypt(key_, 0, FALSE, 0, block, &length);
        if (!ok || length != 16) throw std::runtime_error("CryptoAPI AES failed");
    }

  private:
    HCRYPTKEY key_ = 0;
};

}  // namespace windowsoracle

// AES by the system's provider, one block at a time, with the chaining done here: ECB, CBC or
// CFB128 over whole blocks.
inline Bytes SystemAes(OracleMode mode, bool encrypt, const Bytes& key, const Bytes& iv,
                       const Bytes& in) {
    // Only whole blocks are accepted; iv must hold at least 16 bytes for CBC and CFB and is
    // ignored for ECB.
    if (in.size() % 16 != 0) throw std::invalid_argument("whole blocks only");
    const windowsoracle::Provider provider;
    const windowsoracle::EcbKey aes(provider, key);
    Bytes out(in.size());
    uint8_t chain[16] = {};
    if (mode != OracleMode::Ecb) std::copy(iv.begin(), iv.begin() + 16, chain);
    for (std::size_t at = 0; at < in.size(); at += 16) {
        const uint8_t* block = in.data() + at;
        uint8_t* result = out.data() + at;
        switch (mode) {
            case OracleMode::Ecb:
                std::copy(block, block + 16, result);
                aes.Block(encrypt, result);
                break;
            case OracleMode::Cbc:
                if (encrypt) {
                    // CBC encryption XORs the block with the previous cipher block (the IV at
                    // first), encrypts it, and carries the result forward.
                    for (int i = 0; i < 16; ++i) result[i] = block[i] ^ chain[i];
                    aes.Block(true, result);
                    std::copy(result, result + 16, chain);
                } else {
                    // CBC decryption decrypts, then XORs with the previous cipher block; the chain
                    // takes the input block, which writing to out does not overwrite.
                    std::copy(block, block + 16, result);
                    aes.Block(false, result);
                    for (int i = 0; i < 16; ++i) result[i] ^= chain[i];
                    std::copy(block, block + 16, chain);
                }
                break;
            case OracleMode::Cfb:
                // CFB uses block encryption in both directions: the chain is encrypted into a
                // keystream and XORed with the input.
                aes.Block(true, chain);
                for (int i = 0; i < 16; ++i) result[i] = block[i] ^ chain[i];
                // The next chain is the cipher block, which is the output when encrypting and the
                // input when decrypting.
                std::copy(encrypt ? result : block, (encrypt ? result : block) + 16, chain);
                break;
        }
    }
    return out;
}

inline Bytes SystemMd5(const Bytes& in) {
    const windowsoracle::Provider provider;
    HCRYPTHASH hash = 0;
    if (!CryptCreateHash(provider.Get(), CALG_MD5, 0, 0, &hash))
        throw std::runtime_error("no CryptoAPI MD5");
    Bytes out(16);
    DWORD length = 16;
    const bool ok = CryptHashData(hash, in.data(), static_cast<DWORD>(in.size()), 0) &&
                    CryptGetHashParam(hash, HP_HASHVAL, out.data(), &length, 0) && length == 16;
    // The hash is destroyed before any throw so its handle is not left open.
    CryptDestroyHash(hash);
    if (!ok) throw std::runtime_error("CryptoAPI MD5 failed");
    return out;
}

// Both platforms provide the same two oracle functions, so tests call them without regard to which
// backend runs.
inline Bytes OracleAes(OracleMode mode, bool encrypt, const Bytes& key, const Bytes& iv,
                       const Bytes& in) {
    return SystemAes(mode, encrypt, key, iv, in);
}
inline Bytes OracleMd5(const Bytes& in) { return SystemMd5(in); }
#else
// AES with libcrypto, no padding, one call: ECB, CBC or CFB128 over whole blocks.
inline Bytes OracleAes(OracleMode mode, bool encrypt, const Bytes& key, const Bytes& iv,
                       const Bytes& in) {
    // The key size picks the AES variant, and the mode picks the cipher; other sizes throw.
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
    // 32 spare bytes give headroom for the update and final calls; the vector is then cut to what
    // they wrote.
    Bytes out(in.size() + 32);
    int n1 = 0;
    int n2 = 0;
    // With padding off, ECB and CBC input must be whole blocks or the final call fails; CFB128
    // runs as a stream.
    const bool ok =
        EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(),
                          mode == OracleMode::Ecb ? nullptr : iv.data(), encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
        EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
    // The context is freed before the check so a failure does not leak it.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("libcrypto AES failed");
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

inline Bytes OracleMd5(const Bytes& in) {
    // EVP_MAX_MD_SIZE fits any digest; n then reports the 16 bytes MD5 writes.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (EVP_Digest(in.data(), in.size(), out.data(), &n, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("libcrypto MD5 failed");
    }
    out.resize(n);
    return out;
}

#endif

}  // namespace cryptotest
