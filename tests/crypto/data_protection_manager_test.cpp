/*
 * Tests DataProtectionManager by building project folders whose DataProtection subfolder holds
 * hand-made or writer-built .dpf files, then checking the status Init reports, the file paths it
 * settles on and what UnprotectValue gives back for stored values. The helpers assemble a file
 * from the same pieces the manager reads: six lines holding the identifier, a flag, an AES check
 * block and an OS-sealed inner block whose text carries the project key. SetUp makes every test
 * act as one user with a home folder of its own, so a test can switch to a second user for the
 * cross-account case. Init returns true exactly when the status is DefaultKey or CustomKey.
 */
#include "crypto/data_protection_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/data_protection_format.h"
#include "crypto/data_protection_writer.h"
#include "crypto/os_encryptor.h"
#include "platform/system_identity.h"
#include "support/child_process.h"
#include "support/user_account.h"
#include "support/wide_text.h"
#include "text/latin1.h"

namespace {

namespace fs = std::filesystem;
namespace dp = mqttdrv::dataprotection;
using mqttdrv::DataProtectionManager;
using mqttdrv::ProtectionStatus;
using testsupport::W;

const std::u16string kIdentifier = dp::kFormatIdentifier;
const std::u16string kMarker = dp::kCheckMarker;
const std::u16string kInvalid = dp::kInvalidValue;
const std::u16string kProjectKey = mqttdrv::ProjectKeyText(u"pass phrase");
// The default key is the key text of the empty pass phrase; the manager recognises it by this
// value, whatever flag the file carries.
const std::u16string kDefaultKey = mqttdrv::ProjectKeyText(u"");

// A path with every level separated alike: Windows takes '/' and '\\' between levels, and the
// manager puts its own separator after a folder that may end in either.
std::u16string SamePath(std::u16string path) {
#if defined(_WIN32)
    // Only Windows needs this: it accepts both separators, so both sides of a path comparison are
    // brought to backslashes.
    for (char16_t& unit : path) {
        if (unit == u'/') unit = u'\\';
    }
#endif
    return path;
}

// Encrypts under the given key and returns the hex text; a failed encryption is recorded by
// EXPECT_TRUE and the test goes on with whatever hex was written.
std::u16string Aes(const std::u16string& key, const std::u16string& plain) {
    std::u16string hex;
    cryptolibrary::CAES aes(key);
    EXPECT_TRUE(aes.EncryptText(plain, &hex));
    return hex;
}
// The check block is the marker, a line feed and a number, encrypted under the key. The cases show
// that an empty plain text gives CheckBlockEmpty and a text without the marker gives
// CheckBlockMismatch.
std::u16string CheckBlock(const std::u16string& key) { return Aes(key, kMarker + u"\n1234"); }
// Seals in user scope (false), so only the account that sealed the text can open the inner block.
std::u16string Seal(const std::u16string& text) {
    std::u16string hex;
    EXPECT_TRUE(cryptolibrary::OSEncryptor(false).EncryptText(text.c_str(), hex));
    return hex;
}
// Seven lines with the identifier second and the key sixth; r1 to r4 only fill the places the
// manager does not check. Six lines are rejected as InnerBlockUnreadable.
std::u16string InnerText(const std::u16string& key,
                         const std::u16string& identifier = kIdentifier) {
    return u"1\n" + identifier + u"\nr1\nr2\nr3\n" + key + u"\nr4";
}
// The plain text of a stored value: six fields split by '|', with the value fourth, the identifier
// third and the marker fifth. A record that lacks the sixth field is rejected.
std::u16string Record(const std::u16string& value, const std::u16string& identifier = kIdentifier,
                      const std::u16string& marker = kMarker) {
    return u"1|00|" + identifier + u"|" + value + u"|" + marker + u"|77";
}

// A file's lines, joined as on disk.
std::string FileText(const std::vector<std::u16string>& lines,
                     const std::string& lineEnd = "\r\n") {
    // Puts lineEnd between lines and none after the last, so the carriage-return cases can choose
    // "\n" or "\r\n".
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? lineEnd : "") + mqttdrv::NarrowText(lines[i]);
    return text;
}
std::string FileWith(const std::u16string& flag, const std::u16string& checkBlock,
                     const std::u16string& innerBlock,
                     const std::u16string& identifier = kIdentifier) {
    // Six lines: "1", the identifier, the flag, a filler, the check block and the inner block. One
    // line fewer gives FileTooShort.
    return FileText({u"1", identifier, flag, u"r0", checkBlock, innerBlock});
}
std::string CustomKeyFile() {
    // Flag "1", with the check block and the sealed inner key both under the project key: the
    // layout that loads as CustomKey.
    return FileWith(u"1", CheckBlock(kProjectKey), Seal(InnerText(kProjectKey)));
}

class DataProtectionManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { ActAsUser("alice"); }
    // Each name gets its own home folder under the temp directory. A false result means the
    // platform cannot switch accounts, and the cross-user tests skip on it.
    bool ActAsUser(const std::string& name) {
        const std::string home = temp_.File("home-" + name);
        fs::create_directories(home);
        return testsupport::ActAsUser(home);
    }

    // A fresh project folder, optionally with a device file and a shared file.
    std::string Project(const std::optional<std::string>& deviceFile = std::nullopt,
                        const std::optional<std::string>& sharedFile = std::nullopt) {
        // The counter gives each call a new folder, so no case sees files that an earlier case
        // left behind.
        const std::string folder = temp_.File("project" + std::to_string(++projects_));
        fs::create_directories(folder + "/DataProtection");
        // The device file is named after the current user and host, which is the name the manager
        // looks for first.
        if (deviceFile)
            testsupport::WriteWholeFile(folder + "/DataProtection/" + DeviceName() + ".dpf",
                                        *deviceFile);
        // The shared file has a fixed name and is read only when the device file is missing or
        // empty.
        if (sharedFile)
            testsupport::WriteWholeFile(folder + "/DataProtection/DataProtectionFile.dpf",
                                        *sharedFile);
        return folder;
    }
    static std::string DeviceName() {
        // A missing host name becomes empty, which leaves a trailing '_' in the file name.
        return testsupport::U8(mqttdrv::platform::UserName()) + "_" +
               mqttdrv::platform::HostName().value_or("");
    }

    testsupport::TempDirectory temp_{"dpm"};
    int projects_ = 0;
};

// Every case gets a fresh manager and a fresh project, so a status can only come from that case's
// own file.
TEST_F(DataProtectionManagerTest, EveryStatusComesFromItsFile) {
    struct Case {
        const char* name;
        std::function<std::string()> file;
        ProtectionStatus expected;
    };
    // The flag decides whether the inner block is read at all. With flag "0" an unsealed inner
    // block still gives DefaultKey, and a default-key check block gives DefaultKey even under flag
    // "1".
    const std::vector<Case> cases{
        {"custom key", [] { return CustomKeyFile(); }, ProtectionStatus::CustomKey},
        {"written by the tool's writer",
         [] { return *mqttdrv::BuildDataProtectionFile(u"pass phrase"); },
         ProtectionStatus::CustomKey},
        {"default key", [] { return *mqttdrv::BuildDataProtectionFile(u""); },
         ProtectionStatus::DefaultKey},
        {"default key whatever the flag says",
         [] { return FileWith(u"1", CheckBlock(kDefaultKey), Seal(InnerText(kDefaultKey))); },
         ProtectionStatus::DefaultKey},
        {"check block of the empty text",
         [] { return FileWith(u"1", Aes(kProjectKey, u""), Seal(InnerText(kProjectKey))); },
         ProtectionStatus::CheckBlockEmpty},
        {"check block without marker",
         [] {
             // This text decrypts fine but holds no marker, so it gives CheckBlockMismatch rather
             // than CheckBlockUnreadable.
             return FileWith(u"1", Aes(kProjectKey, u"<config></config>\n1"),
                             Seal(InnerText(kProjectKey)));
         },
         ProtectionStatus::CheckBlockMismatch},
        {"check block of odd length",
         [] { return FileWith(u"1", u"ABC", Seal(InnerText(kProjectKey))); },
         ProtectionStatus::CheckBlockUnreadable},
        {"empty check block", [] { return FileWith(u"1", u"", Seal(InnerText(kProjectKey))); },
         ProtectionStatus::CheckBlockUnreadable},
        {"inner block not sealed, custom flag",
         [] { return FileWith(u"1", CheckBlock(kProjectKey), u"00112233"); },
         ProtectionStatus::InnerBlockUnreadable},
        {"inner block not sealed, default flag",
         [] { return FileWith(u"0", CheckBlock(kProjectKey), u"00112233"); },
         ProtectionStatus::DefaultKey},
        {"inner block of six lines",
         [] {
             // Only six lines: the filler lines are empty and the line after the key is missing.
             return FileWith(u"1", CheckBlock(kProjectKey),
                             Seal(u"1\n" + kIdentifier + u"\n\n\n\n" + kProjectKey));
         },
         ProtectionStatus::InnerBlockUnreadable},
        {"inner block with another identifier",
         [] {
             // The first unit of the identifier is replaced by '0'. The file-level identifier
             // stays right, so only the inner check fails.
             return FileWith(u"1", CheckBlock(kProjectKey),
                             Seal(InnerText(kProjectKey, u"0" + kIdentifier.substr(1))));
         },
         ProtectionStatus::InnerIdentifierMismatch},
        {"inner key that does not open the check block",
         [] {
             // The check block is opened with the key taken from the inner block; a different
             // inner key cannot decrypt it, which gives CheckBlockUnreadable.
             return FileWith(u"1", CheckBlock(kProjectKey),
                             Seal(InnerText(mqttdrv::ProjectKeyText(u"other"))));
         },
         ProtectionStatus::CheckBlockUnreadable},
        {"five lines",
         [] {
             // A five-line file, and the garbage bytes below, which hold no line feed at all, both
             // stop at the line count before any block is read.
             return FileText({u"1", kIdentifier, u"1", u"", CheckBlock(kProjectKey)});
         },
         ProtectionStatus::FileTooShort},
        {"garbage", [] { return std::string("\x01\xff garbage \x00 bytes", 18); },
         ProtectionStatus::FileTooShort},
        {"file with another identifier",
         [] {
             // The file identifier gets an extra '0' appended, while the inner block keeps the
             // right one.
             return FileWith(u"1", CheckBlock(kProjectKey), Seal(InnerText(kProjectKey)),
                             kIdentifier + u"0");
         },
         ProtectionStatus::FileIdentifierMismatch},
    };
    for (const Case& c : cases) {
        DataProtectionManager manager;
        const bool usable = manager.Init(W(Project(c.file())).c_str());
        EXPECT_EQ(manager.Status(), c.expected) << c.name;
        // Init's result, IsUsable and the status must all agree.
        EXPECT_EQ(usable, manager.IsUsable()) << c.name;
        EXPECT_EQ(usable, c.expected == ProtectionStatus::DefaultKey ||
                              c.expected == ProtectionStatus::CustomKey)
            << c.name;
    }
}

TEST_F(DataProtectionManagerTest, WithoutFilesTheFolderIsCreatedAndValuesPassUnchanged) {
    const std::string folder = temp_.File("bare");
    fs::create_directories(folder);
    DataProtectionManager manager;
    // With neither file present, Init succeeds with the default key and creates the DataProtection
    // folder itself.
    ASSERT_TRUE(manager.Init(W(folder).c_str()));
    EXPECT_EQ(manager.Status(), ProtectionStatus::DefaultKey);
    EXPECT_TRUE(fs::is_directory(folder + "/DataProtection"));
    // Both paths are known after Init even though neither file exists.
    EXPECT_EQ(SamePath(manager.DeviceFilePath()),
              SamePath(W(folder + "/DataProtection/" + DeviceName() + ".dpf")));
    EXPECT_EQ(SamePath(manager.SharedFilePath()),
              SamePath(W(folder + "/DataProtection/DataProtectionFile.dpf")));

    std::u16string out;
    // Under the default key, stored text, including kInvalid itself, comes back unchanged. Empty
    // input is the one failure, and it clears the output instead of writing kInvalid.
    EXPECT_TRUE(manager.UnprotectValue(u"stored as is", out));
    EXPECT_EQ(out, u"stored as is");
    EXPECT_TRUE(manager.UnprotectValue(kInvalid.c_str(), out));
    EXPECT_EQ(out, kInvalid);
    out = u"x";
    EXPECT_FALSE(manager.UnprotectValue(u"", out));
    EXPECT_EQ(out, u"");
}

TEST_F(DataProtectionManagerTest, DirectoryArgumentAndFolderFailures) {
    const std::string folder = Project();
    // A trailing separator is dropped, and only the first line of a multi-line argument is used as
    // the folder.
    for (const std::string& argument : {folder + "/", folder + "\nsecond line\nthird"}) {
        DataProtectionManager manager;
        EXPECT_TRUE(manager.Init(W(argument).c_str()));
        EXPECT_EQ(SamePath(manager.SharedFilePath()),
                  SamePath(W(folder + "/DataProtection/DataProtectionFile.dpf")))
            << argument;
    }
    // An empty argument, or one whose first line is empty, names no folder and gives NoDirectory.
    for (const char16_t* argument : {u"", u"\n/tmp"}) {
        DataProtectionManager manager;
        EXPECT_FALSE(manager.Init(argument));
        EXPECT_EQ(manager.Status(), ProtectionStatus::NoDirectory);
    }
    // "DataProtection" is a file, or the project folder does not exist.
    const std::string blocked = temp_.File("blocked");
    fs::create_directories(blocked);
    testsupport::WriteWholeFile(blocked + "/DataProtection", "not a folder");
    // The manager cannot make the DataProtection folder in either place. It then keeps no file
    // paths, and every value turns into kInvalid.
    for (const std::string& argument : {blocked, temp_.File("missing/project")}) {
        DataProtectionManager manager;
        EXPECT_FALSE(manager.Init(W(argument).c_str()));
        EXPECT_EQ(manager.Status(), ProtectionStatus::DirectoryFailed);
        EXPECT_TRUE(manager.DeviceFilePath().empty());
        EXPECT_TRUE(manager.SharedFilePath().empty());
        std::u16string out;
        EXPECT_FALSE(manager.UnprotectValue(u"value", out));
        EXPECT_EQ(out, kInvalid);
    }
    // Before Init nothing can be unprotected.
    std::u16string out;
    // A manager that was never initialised reports NotLoaded and refuses every value.
    EXPECT_FALSE(DataProtectionManager().UnprotectValue(u"value", out));
    EXPECT_EQ(out, kInvalid);
    EXPECT_EQ(DataProtectionManager().Status(), ProtectionStatus::NotLoaded);
}

TEST_F(DataProtectionManagerTest, TheSharedFileStandsInForAMissingOrEmptyDeviceFile) {
    const std::string custom = CustomKeyFile();
    const std::string defaultKey = *mqttdrv::BuildDataProtectionFile(u"");
    struct Case {
        std::optional<std::string> device;
        std::optional<std::string> shared;
        ProtectionStatus expected;
    };
    // The device file wins whenever it has content, even broken content (FileTooShort), and even
    // when the shared file would load. A broken shared file is ignored while the device file
    // loads.
    const std::vector<Case> cases{
        {std::nullopt, custom, ProtectionStatus::CustomKey},
        {std::string(), custom, ProtectionStatus::CustomKey},
        {defaultKey, custom, ProtectionStatus::DefaultKey},
        {custom, "broken", ProtectionStatus::CustomKey},
        {"broken", custom, ProtectionStatus::FileTooShort},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        DataProtectionManager manager;
        manager.Init(W(Project(cases[i].device, cases[i].shared)).c_str());
        EXPECT_EQ(manager.Status(), cases[i].expected) << i;
    }
}

TEST_F(DataProtectionManagerTest, CarriageReturnsBeforeLineFeedsAreDropped) {
    const std::vector<std::u16string> lines{
        u"1", kIdentifier, u"1", u"", CheckBlock(kProjectKey), Seal(InnerText(kProjectKey))};
    for (const char* lineEnd : {"\n", "\r\n"}) {
        DataProtectionManager manager;
        manager.Init(W(Project(FileText(lines, lineEnd))).c_str());
        EXPECT_EQ(manager.Status(), ProtectionStatus::CustomKey) << lineEnd;
    }
    // Only a carriage return right before a line feed goes: a stray one stays part of the line.
    std::vector<std::u16string> stray = lines;
    // A lone '\r' at the end of the identifier line survives the "\r\n" split, so the identifier
    // no longer matches.
    stray[1] += u"\r";
    DataProtectionManager manager;
    manager.Init(W(Project(FileText(stray, "\r\n"))).c_str());
    EXPECT_EQ(manager.Status(), ProtectionStatus::FileIdentifierMismatch);
}

// Both files are built as alice before switching to bob. Bob cannot unseal alice's user-scope
// inner block, but a default-key file still loads for him.
TEST_F(DataProtectionManagerTest, FileOfAnotherUserKeepsOnlyADefaultKey) {
    const std::string custom = CustomKeyFile();
    const std::string defaultKey = *mqttdrv::BuildDataProtectionFile(u"");
    if (!ActAsUser("bob")) GTEST_SKIP() << testsupport::kOneAccountOnly;
    DataProtectionManager customManager;
    EXPECT_FALSE(customManager.Init(W(Project(custom)).c_str()));
    EXPECT_EQ(customManager.Status(), ProtectionStatus::InnerBlockUnreadable);
    std::u16string out;
    // A value encrypted under the right project key still fails, because the manager never got the
    // key.
    EXPECT_FALSE(customManager.UnprotectValue(Aes(kProjectKey, Record(u"pw")).c_str(), out));
    EXPECT_EQ(out, kInvalid);

    DataProtectionManager defaultManager;
    EXPECT_TRUE(defaultManager.Init(W(Project(defaultKey)).c_str()));
    EXPECT_EQ(defaultManager.Status(), ProtectionStatus::DefaultKey);
}

TEST_F(DataProtectionManagerTest, ValuesUnderACustomKey) {
    DataProtectionManager manager;
    ASSERT_TRUE(manager.Init(W(Project(CustomKeyFile())).c_str()));
    // KeyText is the key read from the sealed inner block.
    ASSERT_EQ(manager.KeyText(), kProjectKey);

    struct Case {
        std::u16string stored;
        bool ok;
        std::u16string out;
    };
    // Each failing case differs from a good record in one way: the identifier, the marker, a
    // missing last field, another key, a hex text one digit short, text that is not hex, or
    // kInvalid itself. Unlike the default key, a custom key never passes plain text through.
    const std::vector<Case> cases{
        {Aes(kProjectKey, Record(u"s3cret")), true, u"s3cret"},
        {*mqttdrv::ProtectValueWithKey(u"from the writer", kProjectKey), true, u"from the writer"},
        {Aes(kProjectKey, Record(u"")), true, u""},
        // A value holding '|' comes back whole, also when a piece of it looks like the marker.
        {Aes(kProjectKey, Record(u"a|b||c")), true, u"a|b||c"},
        {Aes(kProjectKey, Record(u"a|" + kMarker)), true, u"a|" + kMarker},
        {Aes(kProjectKey, Record(u"pw", u"0" + kIdentifier.substr(1))), false, kInvalid},
        {Aes(kProjectKey, Record(u"pw", kIdentifier, u"<config></config>")), false, kInvalid},
        {Aes(kProjectKey, u"1|00|" + kIdentifier + u"|pw|" + kMarker), false, kInvalid},
        {Aes(mqttdrv::ProjectKeyText(u"other"), Record(u"pw")), false, kInvalid},
        {Aes(kProjectKey, Record(u"pw")).substr(1), false, kInvalid},
        {u"not hex at all", false, kInvalid},
        {u"plain", false, kInvalid},
        {kInvalid, false, kInvalid},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The output starts out filled, so each case shows that UnprotectValue overwrites it, with
        // kInvalid on failure.
        std::u16string out = u"previous";
        EXPECT_EQ(manager.UnprotectValue(cases[i].stored.c_str(), out), cases[i].ok) << i;
        EXPECT_EQ(out, cases[i].out) << i;
    }
    std::u16string out = u"previous";
    // Empty input is handled the same way as under the default key: false, with an empty output.
    EXPECT_FALSE(manager.UnprotectValue(u"", out));
    EXPECT_EQ(out, u"");
}

TEST_F(DataProtectionManagerTest, UnusableFileTurnsEveryValueIntoTheInvalidMarker) {
    DataProtectionManager manager;
    // Five lines give FileTooShort. After that, every value, whether encrypted or plain, turns
    // into kInvalid.
    EXPECT_FALSE(manager.Init(W(Project(FileText({u"1", kIdentifier, u"1", u"", u"x"}))).c_str()));
    for (const std::u16string& stored :
         {Aes(kProjectKey, Record(u"pw")), std::u16string(u"plain")}) {
        std::u16string out;
        EXPECT_FALSE(manager.UnprotectValue(stored.c_str(), out));
        EXPECT_EQ(out, kInvalid);
    }
}

}  // namespace
