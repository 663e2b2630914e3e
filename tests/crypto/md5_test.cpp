/*
 * Checks the MD5 class and the hashing helpers against the RFC 1321 test suite, and against
 * libcrypto's MD5 over many random messages. Digest returns the 16 raw bytes. DigestHex and
 * HashBytesToHex write the same digest as upper-case hex, but give empty text when there is
 * nothing to hash. HashTextToHex hashes the UTF-16LE bytes of a text, stopping at its first zero
 * unit.
 */
#include "crypto/md5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/hex_codec.h"
#include "crypto_test_util.h"

namespace cryptolibrary {
namespace {

using cryptotest::Bytes;

Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes DigestOf(const Bytes& in) {
    // The count is passed as a size here, while DigestHex takes an int32_t.
    const CMD5::Digest16 digest = CMD5::Digest(in.data(), in.size());
    return Bytes(digest.begin(), digest.end());
}

std::u16string UpperHex(const Bytes& bytes) {
    std::u16string hex;
    mqttdrv::BytesToHex(bytes, hex);
    return hex;
}

// RFC 1321 appendix A.5.
TEST(CMD5, Rfc1321TestSuite) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    CMD5 md5;
    for (const Case& c : cases) {
        // The RFC lists lower-case digests, so the raw bytes are compared in lower-case hex.
        EXPECT_EQ(cryptotest::LowerHex(DigestOf(Ascii(c.message))), c.digest) << c.message;
        // DigestHex gives empty text for zero bytes rather than the digest of the empty message,
        // so the empty case is checked only through Digest.
        if (c.message.empty()) continue;
        std::u16string hex;
        const Bytes bytes = Ascii(c.message);
        md5.DigestHex(bytes.data(), static_cast<int32_t>(bytes.size()), hex);
        // The reference digest is decoded to bytes and re-encoded upper case, because DigestHex
        // writes upper-case digits.
        EXPECT_EQ(hex, UpperHex(cryptotest::Hex(c.digest)));
    }
}

// Every length around the 56- and 64-byte padding boundaries and a few long ones, against
// libcrypto.
TEST(CMD5, MatchesLibcryptoOverManyLengths) {
    // A fixed seed makes any failing length reproduce with the same bytes.
    std::mt19937 rng(1321);
    std::vector<std::size_t> lengths;
    // Every length from 0 to 300 crosses the 56- and 64-byte points where padding needs one more
    // block, several times over.
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::size_t n : {1000u, 4096u, 4103u, 65536u, 100001u}) lengths.push_back(n);
    for (std::size_t length : lengths) {
        const Bytes message = cryptotest::RandomBytes(rng, length);
        ASSERT_EQ(DigestOf(message), cryptotest::OracleMd5(message)) << length;
        if (length == 0) continue;
        std::u16string hex;
        CMD5().DigestHex(message.data(), static_cast<int32_t>(length), hex);
        ASSERT_EQ(hex, UpperHex(cryptotest::OracleMd5(message))) << length;
        // HashBytesToHex must give exactly what DigestHex gives.
        ASSERT_EQ(mqttdrv::HashBytesToHex(message.data(), static_cast<int32_t>(length)), hex);
    }
}

TEST(CMD5, NothingToDigestGivesTheEmptyText) {
    const uint8_t byte = 1;
    std::u16string hex = u"old";
    CMD5().DigestHex(&byte, 0, hex);
    EXPECT_EQ(hex, u"");
    hex = u"old";
    CMD5().DigestHex(&byte, -1, hex);
    EXPECT_EQ(hex, u"");
    hex = u"old";
    // A null pointer with a non-zero count is treated like nothing to hash.
    CMD5().DigestHex(nullptr, 16, hex);
    EXPECT_EQ(hex, u"");
    EXPECT_EQ(mqttdrv::HashBytesToHex(&byte, 0), u"");
}

TEST(HashTextToHex, DigestsTheUtf16LeUnitsWithoutTerminator) {
    struct Case {
        std::u16string text;
        Bytes bytes;
    };
    // Each unit becomes two bytes, low byte first; for example U+20AC becomes 0xAC, 0x20. No
    // terminator is hashed.
    const Case cases[] = {
        {u"a", {0x61, 0x00}},
        {u"Ab\u20AC", {0x41, 0x00, 0x62, 0x00, 0xAC, 0x20}},
        {std::u16string(u"ab\0cd", 5), {0x61, 0x00, 0x62, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mqttdrv::HashTextToHex(c.text), UpperHex(cryptotest::OracleMd5(c.bytes)));
    }
    // An empty text, or one that starts with a zero unit, gives empty text rather than the digest
    // of no bytes.
    EXPECT_EQ(mqttdrv::HashTextToHex(u""), u"");
    EXPECT_EQ(mqttdrv::HashTextToHex(std::u16string(u"\0abc", 4)), u"");
    // 16 digest bytes give 32 hex digits.
    EXPECT_EQ(mqttdrv::HashTextToHex(u"pass phrase").size(), 32u);
}

}  // namespace
}  // namespace cryptolibrary
