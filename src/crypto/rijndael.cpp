#include "crypto/rijndael.h"

#include <cstring>
#include <stdexcept>

namespace cryptolibrary {

namespace {

// --- Tables of the Rijndael/AES standard (FIPS-197, sections 4.2, 5.1.1, 5.1.3, 5.3.2), built at
// compile time from their definitions rather than typed in, so a transcription slip cannot hide.

constexpr uint8_t XTime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80u) != 0 ? 0x1bu : 0x00u));
}

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        if ((b & 1u) != 0) product = static_cast<uint8_t>(product ^ a);
        a = XTime(a);
        b = static_cast<uint8_t>(b >> 1);
    }
    return product;
}

constexpr uint32_t Ror8(uint32_t w) { return (w >> 8) | (w << 24); }

struct Tables {
    uint8_t sbox[256] = {};
    uint8_t invSbox[256] = {};
    // Round tables: SubBytes+MixColumns (te) and InvSubBytes+InvMixColumns (td), one per byte row.
    uint32_t te[4][256] = {};
    uint32_t td[4][256] = {};
};

constexpr Tables BuildTables() {
    Tables t{};
    // The powers of the generator 3 run through every nonzero element of GF(2^8) once, and the
    // inverse of 3^k is 3^(255-k): a table instead of a search keeps the work small enough for
    // every compiler's constant-evaluation limit.
    uint8_t power[255] = {};
    uint8_t logarithm[256] = {};
    uint8_t p = 1;
    for (int k = 0; k < 255; ++k) {
        power[k] = p;
        logarithm[p] = static_cast<uint8_t>(k);
        p = static_cast<uint8_t>(p ^ XTime(p));  // p * 3
    }
    // S-box: multiplicative inverse in GF(2^8) followed by the affine map (FIPS-197 5.1.1).
    for (int x = 0; x < 256; ++x) {
        const uint8_t inverse = x == 0 ? 0 : power[(255 - logarithm[x]) % 255];
        uint8_t s = inverse;
        uint8_t r = inverse;
        for (int i = 0; i < 4; ++i) {
            r = static_cast<uint8_t>((r << 1) | (r >> 7));
            s = static_cast<uint8_t>(s ^ r);
        }
        s = static_cast<uint8_t>(s ^ 0x63u);
        t.sbox[x] = s;
        t.invSbox[s] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.sbox[x];
        const uint32_t e = (uint32_t{GfMul(s, 2)} << 24) | (uint32_t{s} << 16) |
                           (uint32_t{s} << 8) | uint32_t{GfMul(s, 3)};
        const uint8_t is = t.invSbox[x];
        const uint32_t d = (uint32_t{GfMul(is, 14)} << 24) | (uint32_t{GfMul(is, 9)} << 16) |
                           (uint32_t{GfMul(is, 13)} << 8) | uint32_t{GfMul(is, 11)};
        t.te[0][x] = e;
        t.te[1][x] = Ror8(e);
        t.te[2][x] = Ror8(Ror8(e));
        t.te[3][x] = Ror8(Ror8(Ror8(e)));
        t.td[0][x] = d;
        t.td[1][x] = Ror8(d);
        t.td[2][x] = Ror8(Ror8(d));
        t.td[3][x] = Ror8(Ror8(Ror8(d)));
    }
    return t;
}

constexpr Tables kTables = BuildTables();
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xed, "FIPS-197 figure 7");
static_assert(kTables.invSbox[0x63] == 0x00, "FIPS-197 figure 14");

constexpr uint8_t Byte(uint32_t w, int n) { return static_cast<uint8_t>(w >> (24 - 8 * n)); }

uint32_t LoadWord(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void StoreWord(uint32_t w, uint8_t* p) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

uint32_t SubWord(uint32_t w) {
    return (uint32_t{kTables.sbox[Byte(w, 0)]} << 24) | (uint32_t{kTables.sbox[Byte(w, 1)]} << 16) |
           (uint32_t{kTables.sbox[Byte(w, 2)]} << 8) | uint32_t{kTables.sbox[Byte(w, 3)]};
}

// InvMixColumns of one column: td[] of sbox[x] is x times the inverse mixing coefficients.
uint32_t InvMixColumn(uint32_t w) {
    return kTables.td[0][kTables.sbox[Byte(w, 0)]] ^ kTables.td[1][kTables.sbox[Byte(w, 1)]] ^
           kTables.td[2][kTables.sbox[Byte(w, 2)]] ^ kTables.td[3][kTables.sbox[Byte(w, 3)]];
}

// ShiftRows offsets of rows 1..3 by block length in words (Rijndael proposal, table 2):
// 4 and 6 words shift by 1, 2, 3; 8 words shift by 1, 3, 4.
struct Shifts {
    int s1, s2, s3;
};

Shifts ShiftsFor(int words) { return words == 8 ? Shifts{1, 3, 4} : Shifts{1, 2, 3}; }

[[noreturn]] void Raise(const char* message) { throw std::runtime_error(message); }

}  // namespace

CRijndael::CRijndael() = default;
CRijndael::~CRijndael() = default;

void CRijndael::SetKey(const uint8_t* key, const uint8_t* chain, int32_t keyLength,
                       int32_t blockSize) {
    if (key == nullptr) Raise("Empty key");
    if (keyLength != 16 && keyLength != 24 && keyLength != 32) Raise("Incorrect key length");
    if (blockSize != 16 && blockSize != 24 && blockSize != 32) Raise("Incorrect block length");

    keyLength_ = keyLength;
    blockSize_ = blockSize;
    std::memset(initialChain_, 0, sizeof initialChain_);
    if (chain != nullptr) std::memcpy(initialChain_, chain, static_cast<std::size_t>(blockSize));
    std::memcpy(chain_, initialChain_, sizeof chain_);

    // Rijndael: 6 rounds plus the larger of the key and block lengths in words.
    const int keyWords = keyLength / 4;
    const int blockWords = blockSize / 4;
    rounds_ = 6 + (keyWords > blockWords ? keyWords : blockWords);

    std::memset(encryptKeys_, 0, sizeof encryptKeys_);
    std::memset(decryptKeys_, 0, sizeof decryptKeys_);

    // Key expansion (FIPS-197 5.2, generalised to any block length), run over a rolling window
    // of keyWords words; every generated word is dealt out to round r, column c in order.
    uint32_t* tk = scratchK_;
    for (int j = 0; j < keyWords; ++j) tk[j] = LoadWord(key + 4 * j);
    const int totalWords = blockWords * (rounds_ + 1);
    int emitted = 0;
    auto emit = [&] {
        for (int j = 0; j < keyWords && emitted < totalWords; ++j, ++emitted) {
            encryptKeys_[emitted / blockWords][emitted % blockWords] = tk[j];
        }
    };
    emit();
    uint8_t rcon = 0x01;
    while (emitted < totalWords) {
        const uint32_t last = tk[keyWords - 1];
        tk[0] ^= SubWord((last << 8) | (last >> 24)) ^ (uint32_t{rcon} << 24);
        rcon = XTime(rcon);
        if (keyWords != 8) {
            for (int j = 1; j < keyWords; ++j) tk[j] ^= tk[j - 1];
        } else {
            for (int j = 1; j < 4; ++j) tk[j] ^= tk[j - 1];
            tk[4] ^= SubWord(tk[3]);
            for (int j = 5; j < 8; ++j) tk[j] ^= tk[j - 1];
        }
        emit();
    }

    // Equivalent inverse cipher (FIPS-197 5.3.5): round keys in reverse order, InvMixColumns
    // applied to all but the first and the last.
    for (int r = 0; r <= rounds_; ++r) {
        for (int c = 0; c < blockWords; ++c) {
            const uint32_t w = encryptKeys_[rounds_ - r][c];
            decryptKeys_[r][c] = (r == 0 || r == rounds_) ? w : InvMixColumn(w);
        }
    }

    keyInitialized_ = true;
}

void CRijndael::RequireKey() const {
    if (!keyInitialized_) Raise("Object not Initialized");
}

void CRijndael::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireKey();
    EncryptGeneral(in, out);
}

void CRijndael::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireKey();
    DecryptGeneral(in, out);
}

// One round function for every block length; with 4 words it is exactly the AES round.
void CRijndael::EncryptGeneral(const uint8_t* in, uint8_t* out) {
    const int n = blockSize_ / 4;
    const Shifts sh = ShiftsFor(n);
    uint32_t* a = scratchA_;
    uint32_t* t = scratchT_;
    for (int c = 0; c < n; ++c) a[c] = LoadWord(in + 4 * c) ^ encryptKeys_[0][c];
    for (int r = 1; r < rounds_; ++r) {
        for (int c = 0; c < n; ++c) {
            t[c] = kTables.te[0][Byte(a[c], 0)] ^ kTables.te[1][Byte(a[(c + sh.s1) % n], 1)] ^
                   kTables.te[2][Byte(a[(c + sh.s2) % n], 2)] ^
                   kTables.te[3][Byte(a[(c + sh.s3) % n], 3)] ^ encryptKeys_[r][c];
        }
        std::memcpy(a, t, sizeof(uint32_t) * static_cast<std::size_t>(n));
    }
    for (int c = 0; c < n; ++c) {
        const uint32_t w = (uint32_t{kTables.sbox[Byte(a[c], 0)]} << 24) |
                           (uint32_t{kTables.sbox[Byte(a[(c + sh.s1) % n], 1)]} << 16) |
                           (uint32_t{kTables.sbox[Byte(a[(c + sh.s2) % n], 2)]} << 8) |
                           uint32_t{kTables.sbox[Byte(a[(c + sh.s3) % n], 3)]};
        StoreWord(w ^ encryptKeys_[rounds_][c], out + 4 * c);
    }
}

void CRijndael::DecryptGeneral(const uint8_t* in, uint8_t* out) {
    const int n = blockSize_ / 4;
    const Shifts sh = ShiftsFor(n);
    // Inverse row shifts: row k of column c comes from column c - s_k.
    const int i1 = n - sh.s1;
    const int i2 = n - sh.s2;
    const int i3 = n - sh.s3;
    uint32_t* a = scratchA_;
    uint32_t* t = scratchT_;
    for (int c = 0; c < n; ++c) a[c] = LoadWord(in + 4 * c) ^ decryptKeys_[0][c];
    for (int r = 1; r < rounds_; ++r) {
        for (int c = 0; c < n; ++c) {
            t[c] = kTables.td[0][Byte(a[c], 0)] ^ kTables.td[1][Byte(a[(c + i1) % n], 1)] ^
                   kTables.td[2][Byte(a[(c + i2) % n], 2)] ^
                   kTables.td[3][Byte(a[(c + i3) % n], 3)] ^ decryptKeys_[r][c];
        }
        std::memcpy(a, t, sizeof(uint32_t) * static_cast<std::size_t>(n));
    }
    for (int c = 0; c < n; ++c) {
        const uint32_t w = (uint32_t{kTables.invSbox[Byte(a[c], 0)]} << 24) |
                           (uint32_t{kTables.invSbox[Byte(a[(c + i1) % n], 1)]} << 16) |
                           (uint32_t{kTables.invSbox[Byte(a[(c + i2) % n], 2)]} << 8) |
                           uint32_t{kTables.invSbox[Byte(a[(c + i3) % n], 3)]};
        StoreWord(w ^ decryptKeys_[rounds_][c], out + 4 * c);
    }
}

void CRijndael::XorWithChain(uint8_t* block) {
    RequireKey();
    for (int i = 0; i < blockSize_; ++i) block[i] = static_cast<uint8_t>(block[i] ^ chain_[i]);
}

void CRijndael::ResetChain() {
    RequireKey();
    std::memcpy(chain_, initialChain_, sizeof chain_);
}

// Every block goes through a local copy first, so `in` and `out` may be the same buffer.
void CRijndael::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t length, int32_t mode) {
    RequireKey();
    const auto block = static_cast<std::size_t>(blockSize_);
    if (length == 0 || length % block != 0) Raise("Data not multiple of Block Size");
    if (mode != ECB && mode != CBC && mode != CFB) Raise("Incorrect chaining mode");
    uint8_t buffer[kMaxBlockSize];
    for (std::size_t offset = 0; offset < length; offset += block) {
        std::memcpy(buffer, in + offset, block);
        switch (mode) {
            case ECB:
                EncryptGeneral(buffer, out + offset);
                break;
            case CBC:
                XorWithChain(buffer);
                EncryptGeneral(buffer, out + offset);
                std::memcpy(chain_, out + offset, block);
                break;
            default:  // CFB, whole-block feedback
                EncryptGeneral(chain_, out + offset);
                for (std::size_t i = 0; i < block; ++i) {
                    out[offset + i] = static_cast<uint8_t>(out[offset + i] ^ buffer[i]);
                }
                std::memcpy(chain_, out + offset, block);
                break;
        }
    }
}

void CRijndael::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t length, int32_t mode) {
    RequireKey();
    const auto block = static_cast<std::size_t>(blockSize_);
    if (length == 0 || length % block != 0) Raise("Data not multiple of Block Size");
    if (mode != ECB && mode != CBC && mode != CFB) Raise("Incorrect chaining mode");
    uint8_t cipher[kMaxBlockSize];
    for (std::size_t offset = 0; offset < length; offset += block) {
        std::memcpy(cipher, in + offset, block);
        switch (mode) {
            case ECB:
                DecryptGeneral(cipher, out + offset);
                break;
            case CBC:
                DecryptGeneral(cipher, out + offset);
                XorWithChain(out + offset);
                std::memcpy(chain_, cipher, block);
                break;
            default:  // CFB: the forward transform on both sides
                EncryptGeneral(chain_, out + offset);
                for (std::size_t i = 0; i < block; ++i) {
                    out[offset + i] = static_cast<uint8_t>(out[offset + i] ^ cipher[i]);
                }
                std::memcpy(chain_, cipher, block);
                break;
        }
    }
}

}  // namespace cryptolibrary
