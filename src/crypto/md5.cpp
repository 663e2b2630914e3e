/*
 * Computes MD5 digests and turns them into upper-case hex key texts. Md5Context collects input
 * into 64-byte blocks and hashes each full block with Transform, keeping the message length in
 * bits across two 32-bit words. Final pads the message, appends that length and reads the four
 * chaining words out little-endian. CMD5::Digest runs a fresh context per call. DigestHex and
 * HashBytesToHex add the empty-input rule, and HashTextToHex feeds in the UTF-16LE bytes of a
 * text.
 */
#include "crypto/md5.h"

#include <cstring>
#include <vector>

#include "crypto/hex_codec.h"
#include "text/utf16le.h"

namespace cryptolibrary {

namespace {

// RFC 1321 section 3.4: T[i] = floor(2^32 * |sin(i + 1)|).
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Per-step left rotations of the four rounds (RFC 1321 section 3.4).
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The MD5 context of RFC 1321: bit count (low word first), chaining words, input buffer.
class Md5Context {
  public:
    void Update(const uint8_t* data, std::size_t length) {
        // Bytes already waiting in buffer_ are the byte count modulo 64: after 70 bytes, count_[0]
        // holds 560 bits and the index is 6.
        std::size_t index = (count_[0] >> 3) & 0x3f;
        // The bit count grows by 8 per byte across both words and wraps past 2^64 bits.
        const uint64_t bits = (uint64_t{count_[1]} << 32 | count_[0]) + uint64_t{length} * 8u;
        count_[0] = static_cast<uint32_t>(bits);
        count_[1] = static_cast<uint32_t>(bits >> 32);
        // Fills the buffer as far as the input allows and hashes it each time it reaches 64 bytes;
        // a partial tail stays for the next call.
        while (length > 0) {
            const std::size_t take = length < 64 - index ? length : 64 - index;
            std::memcpy(buffer_ + index, data, take);
            index += take;
            data += take;
            length -= take;
            if (index == 64) {
                Transform(buffer_);
                index = 0;
            }
        }
    }

    CMD5::Digest16 Final() {
        // The length is captured before padding, because the two Update calls below raise the
        // count.
        uint8_t bitLength[8];
        for (int i = 0; i < 8; ++i) {
            bitLength[i] = static_cast<uint8_t>(count_[i / 4] >> (8 * (i % 4)));
        }
        // One 0x80 byte, zeros up to 56 modulo 64, then the 64-bit bit length little-endian.
        const std::size_t index = (count_[0] >> 3) & 0x3f;
        // With 6 bytes waiting, 50 padding bytes reach 56 and the 8 length bytes close one block.
        // With 56 or more waiting there is no room, so 120 - 56 = 64 padding bytes push the length
        // into a second block.
        const std::size_t padLength = index < 56 ? 56 - index : 120 - index;
        static const uint8_t kPadding[64] = {0x80};
        Update(kPadding, padLength);
        Update(bitLength, 8);
        CMD5::Digest16 digest{};
        for (int i = 0; i < 16; ++i) {
            digest[static_cast<std::size_t>(i)] =
                static_cast<uint8_t>(state_[i / 4] >> (8 * (i % 4)));
        }
        return digest;
    }

  private:
    void Transform(const uint8_t* block) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) {
            // Message words are read little-endian.
            x[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 |
                   uint32_t{block[4 * i + 2]} << 16 | uint32_t{block[4 * i + 3]} << 24;
        }
        uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        // Four rounds of sixteen steps, each round with its own function f and message word order
        // g; for example, step 17 reads word (5*17+1)%16 = 6.
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            switch (i / 16) {
                case 0:
                    f = (b & c) | (~b & d);
                    g = i;
                    break;
                case 1:
                    f = (b & d) | (c & ~d);
                    g = (5 * i + 1) % 16;
                    break;
                case 2:
                    f = b ^ c ^ d;
                    g = (3 * i + 5) % 16;
                    break;
                default:
                    f = c ^ (b | ~d);
                    g = (7 * i) % 16;
                    break;
            }
            // Rotations are 4 to 23 bits, so Rotl never shifts by 32.
            const uint32_t next = b + Rotl(a + f + kSine[i] + x[g], kShift[i / 16][i % 4]);
            // The four working words rotate roles each step, with the new value entering as b.
            a = d;
            d = c;
            c = b;
            b = next;
        }
        // Adding into the chaining words carries this block's result into the next one.
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
    }

    uint32_t count_[2] = {0, 0};
    uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint8_t buffer_[64] = {};
};

}  // namespace

CMD5::~CMD5() = default;

CMD5::Digest16 CMD5::Digest(const uint8_t* bytes, std::size_t length) {
    Md5Context context;
    // A null pointer hashes as the empty message, whatever the length.
    if (bytes != nullptr) context.Update(bytes, length);
    return context.Final();
}

void CMD5::DigestHex(const uint8_t* bytes, int32_t length, std::u16string& out) const {
    // Gives the empty text here, so CMD5 is never asked to hex-encode the digest of nothing.
    if (bytes == nullptr || length <= 0) {
        out.clear();
        return;
    }
    const Digest16 digest = Digest(bytes, static_cast<std::size_t>(length));
    mqttdrv::BytesToHex(digest.data(), static_cast<int32_t>(digest.size()), out);
}

}  // namespace cryptolibrary

namespace mqttdrv {

std::u16string HashBytesToHex(const uint8_t* bytes, int32_t length) {
    std::u16string hex;
    cryptolibrary::CMD5().DigestHex(bytes, length, hex);
    return hex;
}

std::u16string HashTextToHex(std::u16string_view text) {
    // Only the units before the first zero unit are hashed.
    const std::size_t end = text.find(u'\0');
    if (end != std::u16string_view::npos) text = text.substr(0, end);
    // The bytes of a key text; anything near 1 GiB units is not one.
    if (text.empty() || text.size() > 0x3fffffffu) return {};
    std::vector<uint8_t> bytes;
    AppendUtf16Le(text, bytes);
    return HashBytesToHex(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace mqttdrv
