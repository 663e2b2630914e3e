/*
 * Tests the configuration key: BuildConfigKey yields a hex text, and EncryptWithConfigKey and
 * DecryptWithConfigKey must match CAES keyed with that text in its default mode. Pinned outputs
 * guard compatibility with stored files, and an independent rebuild checks the key as the MD5 of
 * mixed key material in UTF-16LE. The remaining tests cover round trips, a key mismatch, and
 * malformed input that must fail and leave the output untouched.
 */
#include "crypto/config_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/hex_codec.h"
#include "crypto/key_material.h"
#include "crypto_test_util.h"

namespace mqttdrv {
namespace {

using cryptotest::Bytes;

// Project configuration files in the field are readable only while these stay the same. A
// failure here means the key material, its mixing or the initial chain changed: put them back.
TEST(ConfigKey, IsPinned) {
    EXPECT_EQ(BuildConfigKey(), u"8F6B007CD996FE4D17960F675B2E3D5A");
    std::u16string hex;
    ASSERT_TRUE(EncryptWithConfigKey(u"{\"driversec\":[]}", hex));
    EXPECT_EQ(hex,
              u"B7EB6005012E970524AF67C3E01ECD1DBFB798C42246F27A190D97579231EA7E"
              u"5B3DD71D64369A357C7BC06D4EA16537");
}

// The key, derived independently: C with seven characters taken from A and B, as UTF-16LE,
// through libcrypto's MD5.
TEST(ConfigKey, IsTheDigestOfTheMixedKeyMaterial) {
    using namespace keymaterial;
    // Unit 0 of C and any units after unit 7 stay as they are; units 1 to 7 are replaced in this
    // order.
    std::u16string c = kConfigKeyTextC;
    c[1] = kConfigKeyTextA[3];
    c[2] = kConfigKeyTextA[5];
    c[3] = kConfigKeyTextA[2];
    c[4] = kConfigKeyTextA[7];
    c[5] = kConfigKeyTextB[9];
    c[6] = kConfigKeyTextB[2];
    c[7] = kConfigKeyTextB[1];
    std::u16string expected;
    // The key text is the 32-digit hex of the 16-byte digest, not the digest bytes themselves.
    BytesToHex(cryptotest::OracleMd5(cryptotest::Utf16Le(c)), expected);
    EXPECT_EQ(BuildConfigKey(), expected);
    // Repeated calls must agree, so the key depends only on the constants.
    EXPECT_EQ(BuildConfigKey(), BuildConfigKey());
}

TEST(ConfigKey, RoundTrips) {
    std::u16string document = u"{\"driversec\":[";
    for (int i = 0; i < 300; ++i) document += u"{\"station\":\"broker:1883\",\"username\":\"u\"},";
    document += u"{}]}";
    for (const std::u16string& text : {std::u16string(u""), std::u16string(u"operator"),
                                       std::u16string(u"p\u00E4ssw\u00F6rd \u20AC"), document}) {
        std::u16string hex;
        ASSERT_TRUE(EncryptWithConfigKey(text, hex));
        std::u16string back = u"old";
        ASSERT_TRUE(DecryptWithConfigKey(hex, back));
        EXPECT_EQ(back, text);
    }
}

TEST(ConfigKey, IsCaesCbcUnderTheBuiltKey) {
    std::u16string viaConfig;
    std::u16string viaCaes;
    ASSERT_TRUE(EncryptWithConfigKey(u"same", viaConfig));
    // CAES keeps the low bytes of the first 16 units, so only the first 16 of the 32 hex digits
    // reach the AES key.
    ASSERT_TRUE(cryptolibrary::CAES(BuildConfigKey()).EncryptText(u"same", &viaCaes));
    EXPECT_EQ(viaConfig, viaCaes);
    std::u16string other;
    ASSERT_TRUE(cryptolibrary::CAES(u"another key").EncryptText(u"same", &other));
    std::u16string out = u"unchanged";
    EXPECT_FALSE(DecryptWithConfigKey(other, out));
    EXPECT_EQ(out, u"unchanged");
}

TEST(ConfigKey, GarbageFailsAndLeavesTheOutput) {
    std::u16string good;
    ASSERT_TRUE(EncryptWithConfigKey(u"{\"driversec\":[]}", good));
    std::u16string flipped = good;
    // Changing the last digit alters the final cipher block, which holds the length trailer.
    flipped[flipped.size() - 1] = flipped.back() == u'0' ? u'1' : u'0';
    const std::u16string cases[] = {
        u"",
        u"ABC",
        u"not hex at all, but even length!",
        good.substr(0, good.size() - 1),
        good.substr(0, good.size() - 32),
        flipped,
        u"{\"driversec\":[{\"station\":\"plain text\"}]}",
        std::u16string(1u << 20, u'0'),
    };
    for (const std::u16string& hex : cases) {
        std::u16string out = u"unchanged";
        EXPECT_FALSE(DecryptWithConfigKey(hex, out)) << hex.size();
        EXPECT_EQ(out, u"unchanged");
    }
}

}  // namespace
}  // namespace mqttdrv
