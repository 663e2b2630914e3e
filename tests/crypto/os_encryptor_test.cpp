#include "crypto/os_encryptor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/hex_codec.h"
#include "platform/data_protection.h"
#include "support/child_process.h"
#if defined(_WIN32)
#include "support/wine.h"
#endif
#include "support/user_account.h"

namespace {

using cryptolibrary::OSEncryptor;

bool RunningUnderWine() {
#if defined(_WIN32)
    return windowstests::RunningUnderWine();
#else
    return false;
#endif
}

class OSEncryptorTest : public ::testing::Test {
  protected:
    void SetUp() override { ActAsUser("alice"); }
    // Each test runs in its own process; a user is a data folder of its own.
    bool ActAsUser(const std::string& name) {
        const std::string home = temp_.File(name);
        std::filesystem::create_directories(home);
        return testsupport::ActAsUser(home);
    }

    testsupport::TempDirectory temp_{"osenc"};
};

bool IsUpperHex(const std::u16string& text) {
    for (char16_t c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
    }
    return true;
}

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

TEST_F(OSEncryptorTest, TextsRoundTripInBothScopesAsUpperCaseHex) {
    const std::vector<std::u16string> texts{u"", u"a", u"p\u00e4ssw\u00f6rd \u20ac",
                                            u"\U0001F600 pair", std::u16string(2000, u'x')};
    for (bool machineScope : {false, true}) {
        const OSEncryptor encryptor(machineScope);
        for (const std::u16string& text : texts) {
            std::u16string hex;
            ASSERT_TRUE(encryptor.EncryptText(text.c_str(), hex));
            EXPECT_FALSE(hex.empty());
            EXPECT_EQ(hex.size() % 2, 0u);
            EXPECT_TRUE(IsUpperHex(hex));

            std::u16string back = u"previous";
            ASSERT_TRUE(encryptor.DecryptText(hex.c_str(), back));
            EXPECT_EQ(back, text);
            back = u"previous";
            ASSERT_TRUE(encryptor.DecryptText(Lower(hex).c_str(), back));
            EXPECT_EQ(back, text);
        }
    }
}

TEST_F(OSEncryptorTest, FailuresLeaveTheOutputAlone) {
    const OSEncryptor encryptor(false);
    std::u16string hex;
    ASSERT_TRUE(encryptor.EncryptText(u"secret", hex));
    const auto flippedAt = [&hex](std::size_t at) {
        std::u16string flipped = hex;
        flipped[at] = flipped[at] == u'0' ? u'1' : u'0';
        return flipped;
    };

    std::vector<std::u16string> bad{u"", hex.substr(1), flippedAt(hex.size() - 2),
                                    u"ZZ" + hex.substr(2), std::u16string(hex.size(), u'G')};
    // A change in the middle, a blob one byte short or one byte long: Wine's service does not
    // notice these (it checks neither every header field nor the length), Windows' does.
    if (!RunningUnderWine()) {
        bad.push_back(flippedAt(hex.size() / 2));
        bad.push_back(hex.substr(0, hex.size() - 2));
        bad.push_back(hex + u"00");
    }
    for (const std::u16string& input : bad) {
        std::u16string out = u"unchanged";
        EXPECT_FALSE(encryptor.DecryptText(input.c_str(), out)) << input.size();
        EXPECT_EQ(out, u"unchanged");
    }
    std::u16string out = u"unchanged";
    EXPECT_FALSE(encryptor.DecryptText(u"", out));
    EXPECT_EQ(out, u"unchanged");
#if !defined(_WIN32)
    // Sealed for one scope, opened in the other. (Windows takes the scope from the blob itself,
    // not from the flag passed to open it.)
    EXPECT_FALSE(OSEncryptor(true).DecryptText(hex.c_str(), out));
    EXPECT_EQ(out, u"unchanged");
#endif
}

TEST_F(OSEncryptorTest, UserScopeIsBoundToTheAccountMachineScopeIsNot) {
    std::u16string userHex;
    std::u16string machineHex;
    ASSERT_TRUE(OSEncryptor(false).EncryptText(u"mine", userHex));
    ASSERT_TRUE(OSEncryptor(true).EncryptText(u"ours", machineHex));

    if (!ActAsUser("bob")) GTEST_SKIP() << testsupport::kOneAccountOnly;
    std::u16string out = u"unchanged";
    EXPECT_FALSE(OSEncryptor(false).DecryptText(userHex.c_str(), out));
    EXPECT_EQ(out, u"unchanged");
    ASSERT_TRUE(OSEncryptor(true).DecryptText(machineHex.c_str(), out));
    EXPECT_EQ(out, u"ours");
}

TEST_F(OSEncryptorTest, SealedBytesWithoutTerminatingUnitAreRejected) {
    // Sealed with the encryptor's fixed entropy, but not as EncryptText writes them.
    const mqttdrv::platform::Bytes entropy{0x4D, 0x51};
    std::vector<mqttdrv::platform::Bytes> plains{{0x41}, {0x00}, {0x41, 0x00}, {0x00, 0x41, 0x00}};
    // Wine's service refuses to seal nothing at all.
    if (!RunningUnderWine()) plains.push_back({});
    for (const auto& plain : plains) {
        const auto blob = mqttdrv::platform::ProtectData(
            plain, entropy, mqttdrv::platform::ProtectionScope::CurrentUser);
        ASSERT_TRUE(blob);
        std::u16string hex;
        mqttdrv::BytesToHex(*blob, hex);
        std::u16string out = u"unchanged";
        EXPECT_FALSE(OSEncryptor(false).DecryptText(hex.c_str(), out)) << plain.size();
        EXPECT_EQ(out, u"unchanged");
    }
    // Two zero bytes at the end suffice; the text ends at its first zero unit.
    const mqttdrv::platform::Bytes embedded{0x41, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00};
    const auto blob = mqttdrv::platform::ProtectData(
        embedded, entropy, mqttdrv::platform::ProtectionScope::CurrentUser);
    ASSERT_TRUE(blob);
    std::u16string hex;
    mqttdrv::BytesToHex(*blob, hex);
    std::u16string out;
    ASSERT_TRUE(OSEncryptor(false).DecryptText(hex.c_str(), out));
    EXPECT_EQ(out, u"A");
}

}  // namespace
