// Sealing to the user and to the computer. Each test runs in a process of its own, so pointing
// XDG_DATA_HOME/HOME at a temporary folder gives it a user data folder of its own.
#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/data_protection_keys.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using mqttdrv::platform::Bytes;
using mqttdrv::platform::KeySources;
using mqttdrv::platform::ProtectData;
using mqttdrv::platform::ProtectionScope;
using mqttdrv::platform::UnprotectData;

// Extra bytes mixed into each seal. Opening succeeds only with exactly these bytes, as the
// damaged-blob test checks.
const Bytes kEntropy{0x13, 0x37};

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each test gets its own temporary folder and starts as "alice". Acting as another user changes
// only HOME and XDG_DATA_HOME, not the process's real user.
class DataProtectionTest : public ::testing::Test {
  protected:
    void SetUp() override { ActAsUser("alice"); }

    // A user is a data folder: the key lives there and nowhere else.
    void ActAsUser(const std::string& name) {
        // Each user name gets its own subfolder of temp_, and its data folder is that subfolder's
        // "data".
        const std::string home = temp_.File(name);
        fs::create_directories(home);
        // Overwriting both variables lets a later ActAsUser fully replace the previous user's
        // settings.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    }
    // Where the user key is expected while XDG_DATA_HOME is set as ActAsUser sets it.
    std::string KeyDirectory(const std::string& user) const {
        return temp_.File(user) + "/data/mqtt-driver";
    }

    testsupport::TempDirectory temp_{"dpapi"};
};

TEST_F(DataProtectionTest, BothScopesRoundTrip) {
    // Covers empty input, a single zero byte, a short text and 5000 bytes, in both scopes.
    const std::vector<Bytes> plains{{}, {0x00}, BytesOf("password"), Bytes(5000, 0xA5)};
    for (ProtectionScope scope : {ProtectionScope::CurrentUser, ProtectionScope::LocalMachine}) {
        for (const Bytes& plain : plains) {
            const auto blob = ProtectData(plain, kEntropy, scope);
            ASSERT_TRUE(blob.has_value()) << plain.size();
            // The blob is always larger than the plain bytes, so even empty input seals to a
            // non-empty blob.
            EXPECT_GT(blob->size(), plain.size());
            const auto back = UnprotectData(*blob, kEntropy, scope);
            ASSERT_TRUE(back.has_value()) << plain.size();
            EXPECT_EQ(*back, plain);
        }
    }
    // Sealing the same bytes twice gives different blobs (fresh nonce each time).
    EXPECT_NE(ProtectData(BytesOf("x"), kEntropy, ProtectionScope::CurrentUser),
              ProtectData(BytesOf("x"), kEntropy, ProtectionScope::CurrentUser));
}

TEST_F(DataProtectionTest, UserKeyIsCreatedPrivatelyOnFirstUse) {
    const fs::path keyDirectory = KeyDirectory("alice");
    EXPECT_FALSE(fs::exists(keyDirectory));
    // Opening never creates a key: nothing sealed can exist without one.
    Bytes fake(40, 0);
    fake[0] = 1;
    fake[1] = 'U';
    // A made-up 40-byte blob must fail to open. The attempt must also leave the key folder
    // uncreated.
    EXPECT_FALSE(UnprotectData(fake, kEntropy, ProtectionScope::CurrentUser));
    EXPECT_FALSE(fs::exists(keyDirectory));

    // The first seal creates the key. It is a 32-byte file only its owner can read and write, in a
    // folder only its owner can use.
    ASSERT_TRUE(ProtectData(BytesOf("a"), kEntropy, ProtectionScope::CurrentUser));
    const fs::path keyFile = keyDirectory / "data-protection.key";
    ASSERT_TRUE(fs::is_regular_file(keyFile));
    EXPECT_EQ(fs::file_size(keyFile), 32u);
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(keyDirectory).permissions() & fs::perms::all, fs::perms::owner_all);
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(keyDirectory), fs::directory_iterator()), 1);
}

TEST_F(DataProtectionTest, WithoutXdgDataHomeTheKeyLivesUnderHome) {
    // With XDG_DATA_HOME unset, the key falls back to HOME/.local/share/mqtt-driver.
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(ProtectData(BytesOf("a"), kEntropy, ProtectionScope::CurrentUser));
    EXPECT_TRUE(fs::exists(temp_.File("alice") + "/.local/share/mqtt-driver/data-protection.key"));
    // A relative XDG_DATA_HOME is not a valid setting and is ignored.
    setenv("XDG_DATA_HOME", "relative/folder", 1);
    // DefaultKeySources reads the environment when called, so a relative XDG_DATA_HOME gives the
    // same HOME-based folder.
    EXPECT_EQ(mqttdrv::platform::DefaultKeySources().userKeyDirectory,
              temp_.File("alice") + "/.local/share/mqtt-driver");
}

// A user-scope blob depends on the key in that user's data folder. A machine-scope blob depends
// only on the machine, so it opens for any user.
TEST_F(DataProtectionTest, UserScopeBlobDoesNotOpenForAnotherUserButMachineScopeDoes) {
    const auto userBlob = ProtectData(BytesOf("secret"), kEntropy, ProtectionScope::CurrentUser);
    const auto machineBlob =
        ProtectData(BytesOf("shared"), kEntropy, ProtectionScope::LocalMachine);
    ASSERT_TRUE(userBlob && machineBlob);

    ActAsUser("bob");
    // Bob has no key yet, so the open fails.
    EXPECT_FALSE(UnprotectData(*userBlob, kEntropy, ProtectionScope::CurrentUser));
    ASSERT_TRUE(ProtectData(BytesOf("bob's"), kEntropy,
                            ProtectionScope::CurrentUser));  // bob has a key now
    // Even once bob has a key of his own, alice's blob still fails, so keys differ per user.
    EXPECT_FALSE(UnprotectData(*userBlob, kEntropy, ProtectionScope::CurrentUser));
    EXPECT_EQ(UnprotectData(*machineBlob, kEntropy, ProtectionScope::LocalMachine),
              BytesOf("shared"));

    // Back in alice's folder, her key is still there and her blob opens.
    ActAsUser("alice");
    EXPECT_EQ(UnprotectData(*userBlob, kEntropy, ProtectionScope::CurrentUser), BytesOf("secret"));
}

TEST_F(DataProtectionTest, MachineScopeBlobDoesNotOpenOnAnotherComputer) {
    // Writes the given content to a file and returns KeySources with no user key folder and that
    // file as the only identity source.
    const auto idFile = [&](const std::string& name, const std::string& content) {
        std::ofstream(temp_.File(name)) << content;
        return KeySources{"", {temp_.File(name)}};
    };
    // Two different 32-hex-digit identities, each ending in a newline.
    const KeySources here = idFile("here", "0123456789abcdef0123456789abcdef\n");
    const KeySources there = idFile("there", "fedcba9876543210fedcba9876543210\n");
    const auto blob = mqttdrv::platform::ProtectDataWith(here, BytesOf("plc"), kEntropy,
                                                         ProtectionScope::LocalMachine);
    ASSERT_TRUE(blob);
    EXPECT_EQ(
        mqttdrv::platform::UnprotectDataWith(here, *blob, kEntropy, ProtectionScope::LocalMachine),
        BytesOf("plc"));
    // A different identity gives a different machine key, so the blob does not open there.
    EXPECT_FALSE(mqttdrv::platform::UnprotectDataWith(there, *blob, kEntropy,
                                                      ProtectionScope::LocalMachine));

    // No usable identity, no machine key: nothing is sealed under a guessable one.
    for (const std::string& bad :
         {std::string("uninitialized\n"), std::string(), std::string("0123456789abcdef")}) {
        // An "uninitialized" identity, an empty file and 16 hex digits without a newline each make
        // sealing fail.
        EXPECT_FALSE(mqttdrv::platform::ProtectDataWith(idFile("bad", bad), BytesOf("plc"),
                                                        kEntropy, ProtectionScope::LocalMachine))
            << bad;
    }
    // A missing identity file also makes machine sealing fail.
    EXPECT_FALSE(mqttdrv::platform::ProtectDataWith(KeySources{"", {temp_.File("missing")}},
                                                    BytesOf("plc"), kEntropy,
                                                    ProtectionScope::LocalMachine));
}

// In each scope, one blob is damaged many ways and every form must fail to open. The damage covers
// any single flipped bit, any truncation down to empty, one extra byte and a changed first byte.
// Opening also fails with wrong entropy and with the other scope.
TEST_F(DataProtectionTest, DamagedBlobsAndWrongEntropyFailCleanly) {
    for (ProtectionScope scope : {ProtectionScope::CurrentUser, ProtectionScope::LocalMachine}) {
        const auto blob = ProtectData(BytesOf("credential"), kEntropy, scope);
        ASSERT_TRUE(blob);
        for (std::size_t i = 0; i < blob->size(); ++i) {
            Bytes flipped = *blob;
            flipped[i] ^= 0x01;
            EXPECT_FALSE(UnprotectData(flipped, kEntropy, scope)) << "flipped byte " << i;
        }
        for (std::size_t length = 0; length < blob->size(); ++length) {
            EXPECT_FALSE(
                UnprotectData(Bytes(blob->begin(), blob->begin() + length), kEntropy, scope))
                << "truncated to " << length;
        }
        Bytes longer = *blob;
        longer.push_back(0);
        EXPECT_FALSE(UnprotectData(longer, kEntropy, scope));
        Bytes otherVersion = *blob;
        otherVersion[0] = 2;
        EXPECT_FALSE(UnprotectData(otherVersion, kEntropy, scope));

        for (const Bytes& entropy :
             {Bytes{}, Bytes{0x13}, Bytes{0x13, 0x38}, Bytes{0x13, 0x37, 0x00}}) {
            EXPECT_FALSE(UnprotectData(*blob, entropy, scope));
        }
        const ProtectionScope other = scope == ProtectionScope::CurrentUser
                                          ? ProtectionScope::LocalMachine
                                          : ProtectionScope::CurrentUser;
        // The scope a blob was sealed under is needed to open it.
        EXPECT_FALSE(UnprotectData(*blob, kEntropy, other));
    }
}

// Eight threads seal at once while no key exists yet. Every blob must then open with the key left
// on disk, so concurrent first uses must end up sharing one key.
TEST_F(DataProtectionTest, ConcurrentFirstUsesAgreeOnOneKey) {
    constexpr int kThreads = 8;
    std::vector<std::optional<Bytes>> blobs(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop moves on. Each thread writes only its own slot,
        // so blobs needs no lock.
        threads.emplace_back([&blobs, i] {
            blobs[i] = ProtectData(Bytes(1, static_cast<uint8_t>(i)), kEntropy,
                                   ProtectionScope::CurrentUser);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(blobs[i]) << i;
        EXPECT_EQ(UnprotectData(*blobs[i], kEntropy, ProtectionScope::CurrentUser),
                  Bytes(1, static_cast<uint8_t>(i)));
    }
}

TEST_F(DataProtectionTest, KeyFileOthersCouldReadOrThatIsDamagedIsRefusedAndKept) {
    const fs::path keyFile = fs::path(KeyDirectory("alice")) / "data-protection.key";
    const auto blob = ProtectData(BytesOf("a"), kEntropy, ProtectionScope::CurrentUser);
    ASSERT_TRUE(blob);

    // Adding group and others read access makes the key refused, for opening and for sealing
    // alike.
    fs::permissions(keyFile, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    EXPECT_FALSE(UnprotectData(*blob, kEntropy, ProtectionScope::CurrentUser));
    EXPECT_FALSE(ProtectData(BytesOf("a"), kEntropy, ProtectionScope::CurrentUser));

    // Restoring owner-only access makes the same blob open again, so the refusal neither removed
    // nor replaced the key.
    fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    EXPECT_TRUE(UnprotectData(*blob, kEntropy, ProtectionScope::CurrentUser));

    // A cut key file is never replaced by a new key: that would lose everything sealed before.
    fs::resize_file(keyFile, 31);
    // With the key cut to 31 bytes, sealing fails instead of writing a fresh key, and the file is
    // left at 31 bytes.
    EXPECT_FALSE(ProtectData(BytesOf("a"), kEntropy, ProtectionScope::CurrentUser));
    EXPECT_EQ(fs::file_size(keyFile), 31u);
}

}  // namespace
