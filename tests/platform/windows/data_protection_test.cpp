// The operating system's data-protection service as the credential files use it.
#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mqttdrv::platform::Bytes;
using mqttdrv::platform::ProtectData;
using mqttdrv::platform::ProtectionScope;
using mqttdrv::platform::UnprotectData;

// The entropy passed to every seal and open unless a test says otherwise.
const Bytes kEntropy{0x13, 0x37};

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(WindowsDataProtection, BothScopesRoundTrip) {
    // The plain inputs are two zero bytes, a short text and 5000 bytes, each round-tripped in both
    // scopes.
    const std::vector<Bytes> plains{{0x00, 0x00}, BytesOf("password"), Bytes(5000, 0xA5)};
    for (ProtectionScope scope : {ProtectionScope::CurrentUser, ProtectionScope::LocalMachine}) {
        for (const Bytes& plain : plains) {
            const auto blob = ProtectData(plain, kEntropy, scope);
            ASSERT_TRUE(blob.has_value()) << plain.size();
            EXPECT_GT(blob->size(), plain.size());
            EXPECT_EQ(UnprotectData(*blob, kEntropy, scope), plain) << plain.size();
        }
    }
}

TEST(WindowsDataProtection, WrongEntropyOrDamagedBlobDoesNotOpen) {
    const Bytes plain(1000, 0x5A);
    const auto blob = ProtectData(plain, kEntropy, ProtectionScope::CurrentUser);
    ASSERT_TRUE(blob.has_value());
    // A changed last byte of entropy and empty entropy each fail to open a blob sealed with
    // kEntropy.
    EXPECT_FALSE(UnprotectData(*blob, Bytes{0x13, 0x38}, ProtectionScope::CurrentUser));
    EXPECT_FALSE(UnprotectData(*blob, Bytes{}, ProtectionScope::CurrentUser));

    // A flipped bit in the encrypted data and in the signature at the end. (Wine, unlike Windows,
    // does not notice changes to the header fields that name the master key.)
    for (const std::size_t at : {blob->size() / 2, blob->size() - 1}) {
        // One bit is flipped at the middle of the blob and at its last byte.
        Bytes damaged = *blob;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(UnprotectData(damaged, kEntropy, ProtectionScope::CurrentUser)) << at;
    }
    // Dropping the last 8 bytes, or passing no blob at all, also fails.
    EXPECT_FALSE(UnprotectData(Bytes(blob->begin(), blob->end() - 8), kEntropy,
                               ProtectionScope::CurrentUser));
    EXPECT_FALSE(UnprotectData(Bytes{}, kEntropy, ProtectionScope::CurrentUser));
}

// Empty entropy seals and opens normally. A blob sealed without entropy still refuses to open when
// entropy is given.
TEST(WindowsDataProtection, WithoutEntropy) {
    const auto blob = ProtectData(BytesOf("plain"), Bytes{}, ProtectionScope::CurrentUser);
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(UnprotectData(*blob, Bytes{}, ProtectionScope::CurrentUser), BytesOf("plain"));
    EXPECT_FALSE(UnprotectData(*blob, kEntropy, ProtectionScope::CurrentUser));
}

}  // namespace
