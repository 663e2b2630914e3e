// mqtt_credentials as a user runs it: secrets on standard input, files the driver then reads.
#include "support/credentials_tool.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/credential_provider.h"
#include "crypto/config_key.h"
#include "crypto/data_protection_manager.h"
#include "support/child_process.h"
#include "support/user_account.h"
#include "support/wide_text.h"
#include "text/latin1.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadWholeFile;
using testsupport::ToolRun;
using testsupport::W;

using JsonDocument = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;

// Readable and writable by the owner alone. On Windows that is the file's access list, which the
// platform tests check; here the mode bits.
bool OwnerOnly(const std::string& path) {
#if defined(_WIN32)
    return fs::is_regular_file(path);
#else
    return (fs::status(path).permissions() & fs::perms::all) ==
           (fs::perms::owner_read | fs::perms::owner_write);
#endif
}

std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class CredentialsToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ActAsUser("alice");  // on Windows, the account the tests run under
        fs::create_directories(project_);
    }
    bool ActAsUser(const std::string& name) {
        const std::string home = temp_.File("home-" + name);
        fs::create_directories(home);
        return testsupport::ActAsUser(home);
    }
    ToolRun Run(std::vector<std::string> arguments, const std::string& input = "") const {
        if (arguments.size() > 0 && arguments[0] != "--help")
            arguments.insert(arguments.begin() + 1, {"--project", project_});
        return testsupport::RunCredentialsTool(arguments, input);
    }
    std::string ConfigPath() const { return project_ + "/config/mqtt.qdcf"; }
    std::optional<mqttdrv::StationCredentials> Get(const std::string& station) const {
        mqttdrv::StationCredentials credentials;
        if (!mqttdrv::CredentialProvider(u"MQTT", W(project_))
                 .GetCredentials(W(station), credentials)) {
            return std::nullopt;
        }
        return credentials;
    }
    // The document inside the configuration file, as the driver decrypts it.
    std::u16string Document() const {
        std::string bytes = ReadWholeFile(ConfigPath());
        std::u16string hex;
        if (bytes.size() > 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
            for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
                hex += static_cast<char16_t>(bytes[i]);
        } else {
            hex = mqttdrv::WidenText(bytes, bytes.size());
        }
        std::u16string json;
        EXPECT_TRUE(mqttdrv::DecryptWithConfigKey(hex, json));
        return json;
    }
    void WriteDocument(const std::u16string& json, bool utf16) const {
        std::u16string hex;
        ASSERT_TRUE(mqttdrv::EncryptWithConfigKey(json, hex));
        fs::create_directories(project_ + "/config");
        std::string bytes = utf16 ? "\xFF\xFE" : "";
        for (char16_t c : hex)
            bytes += utf16 ? std::string{static_cast<char>(c), '\0'}
                           : std::string(1, static_cast<char>(c));
        ASSERT_TRUE(testsupport::WriteWholeFile(ConfigPath(), bytes));
    }

    testsupport::TempDirectory temp_{"credtool"};
    std::string project_ = temp_.File("project");
};

TEST_F(CredentialsToolTest, HelpAndCommandLineMistakes) {
    const ToolRun help = testsupport::RunCredentialsTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word :
         {"set", "remove", "list", "passphrase", "--project", "--station", "--user", "--driver",
          "--shared", "--default-key", "--replace", "standard input"}) {
        EXPECT_NE(help.output.find(word), std::string::npos) << word;
    }
    const std::vector<std::vector<std::string>> wrong{
        {"set", "--station", "s", "--user", "u", "--password", "hunter2"},
        {"set", "--station", "s", "--user", "u", "--password=hunter2"},
        {"passphrase", "--passphrase", "hunter2"},
        {"set", "--user", "u"},
        {"set", "--station", "s"},
        {"list", "--unknown"},
        {"frobnicate"},
        {"list", "--driver"},
        {"list", "--driver", "../escape"},
    };
    for (const auto& arguments : wrong) {
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments[0] << " " << run.output;
        EXPECT_EQ(run.output.find("hunter2"), std::string::npos) << run.output;
    }
    EXPECT_EQ(testsupport::RunCredentialsTool({"list"}).exitCode, 2);  // no --project
    const ToolRun noCommand = testsupport::RunCredentialsTool({});
    EXPECT_EQ(noCommand.exitCode, 2);
    EXPECT_NE(noCommand.output.find("Usage: mqtt_credentials"), std::string::npos)
        << noCommand.output;
    EXPECT_TRUE(fs::is_empty(project_));

    // A mistyped project folder is not created.
    const ToolRun missing = testsupport::RunCredentialsTool(
        {"set", "--project", project_ + "/typo", "--station", "s", "--user", "u"}, "p\n");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;
    EXPECT_FALSE(fs::exists(project_ + "/typo"));
}

TEST_F(CredentialsToolTest, SetListRemoveWithoutShowingSecrets) {
    ASSERT_EQ(Run({"set", "--station", "a:1883", "--user", "userA"}, "passwordA\n").exitCode, 0);
    ASSERT_EQ(Run({"set", "--station", "b:1883", "--user", "userB"}, "passwordB\n").exitCode, 0);
    // No input at all is no password.
    const ToolRun noInput = Run({"set", "--station", "c:1883", "--user", "userC"});
    EXPECT_EQ(noInput.exitCode, 1) << noInput.output;
    EXPECT_FALSE(Get("c:1883"));

    const ToolRun list = Run({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.output, "a:1883\nb:1883\n");
    const std::string file = ReadWholeFile(ConfigPath());
    for (const char* secret : {"user", "password"}) {
        EXPECT_EQ(list.output.find(secret), std::string::npos);
        EXPECT_EQ(file.find(secret), std::string::npos);
    }
    EXPECT_TRUE(OwnerOnly(ConfigPath()));

    ASSERT_EQ(Run({"remove", "--station", "a:1883"}).exitCode, 0);
    EXPECT_FALSE(Get("a:1883"));
    EXPECT_EQ(Get("b:1883")->password, u"passwordB");
    EXPECT_EQ(Run({"remove", "--station", "a:1883"}).exitCode, 1);
    EXPECT_EQ(Run({"list"}).output, "b:1883\n");
}

TEST_F(CredentialsToolTest, PipedPasswordEndingInBlanksIsStoredAsGivenAndWarnedAbout) {
    struct Case {
        std::string input;
        std::u16string stored;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"hunter2 \r\n", u"hunter2 ", true},  // cmd: echo hunter2 | mqtt_credentials ...
        {"hunter2\t\n", u"hunter2\t", true}, {"hunter2\r\n", u"hunter2", false},
        {"hun ter2\n", u"hun ter2", false},  {"\n", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        const ToolRun run = Run({"set", "--station", "s", "--user", "u"}, c.input);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Get("s")->password, c.stored);
        EXPECT_EQ(run.output.find("ends in blanks") != std::string::npos, c.warned) << run.output;
        EXPECT_EQ(run.output.find("hunter2"), std::string::npos) << run.output;
    }
}

TEST_F(CredentialsToolTest, MessagesShowPathsWithTheSystemsSeparator) {
    const ToolRun run = Run({"set", "--station", "s", "--user", "u"}, "p\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
#if defined(_WIN32)
    const std::string shown = "config\\mqtt.qdcf";
    EXPECT_EQ(run.output.find('/'), std::string::npos) << run.output;
#else
    const std::string shown = "config/mqtt.qdcf";
#endif
    EXPECT_NE(run.output.find(shown), std::string::npos) << run.output;
}

TEST_F(CredentialsToolTest, UpdatingKeepsEverythingElseAndTheEncoding) {
    for (bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16);
        WriteDocument(
            u"{\"project\":{\"keep\":[1,2]},\"driversec\":[7,{\"station\":\"s\",\"comment\":"
            u"\"mine\","
            u"\"username\":\"old\",\"password\":\"old\"},{\"station\":\"s\",\"username\":\"x\"}]}",
            utf16);
        ASSERT_EQ(Run({"set", "--station", "s", "--user", "new"}, "pw\n").exitCode, 0);

        EXPECT_EQ(ReadWholeFile(ConfigPath()).rfind("\xFF\xFE", 0) == 0, utf16);
        JsonDocument document;
        document.Parse(Document().c_str());
        ASSERT_TRUE(document.IsObject());
        EXPECT_TRUE(document[u"project"][u"keep"].IsArray());
        const auto& section = document[u"driversec"];
        ASSERT_EQ(section.Size(), 3u);
        EXPECT_EQ(section[0].GetInt(), 7);
        EXPECT_EQ(std::u16string(section[1][u"comment"].GetString()), u"mine");
        EXPECT_EQ(std::u16string(section[2][u"username"].GetString()), u"x");
        EXPECT_EQ(Get("s")->userName, u"new");
        EXPECT_EQ(Get("s")->password, u"pw");
    }
}

TEST_F(CredentialsToolTest, FilesItCannotReadAreLeftAlone) {
    fs::create_directories(project_ + "/config");
    for (const std::string& bytes :
         {std::string("not a configuration"), std::string("\xFF\xFE\x41", 3)}) {
        testsupport::WriteWholeFile(ConfigPath(), bytes);
        const ToolRun run = Run({"set", "--station", "s", "--user", "u"}, "p\n");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(ReadWholeFile(ConfigPath()), bytes);
        EXPECT_EQ(Run({"list"}).exitCode, 1);
    }
    // A file under a name of other case is the one updated, as it is the one the driver reads.
    fs::remove(ConfigPath());
    ASSERT_EQ(Run({"set", "--station", "s", "--user", "u", "--driver", "MQTT"}, "p\n").exitCode, 0);
    ASSERT_EQ(Run({"set", "--station", "t", "--user", "v"}, "q\n").exitCode, 0);
    const std::vector<std::string> names = FileNames(project_ + "/config");
    ASSERT_EQ(names.size(), 1u);
#if !defined(_WIN32)
    // Windows names the file either way; its file names ignore case anyway.
    EXPECT_EQ(names[0], "MQTT.qdcf");
#endif
    EXPECT_TRUE(Get("s") && Get("t"));
}

TEST_F(CredentialsToolTest, PassPhraseFiles) {
    ASSERT_EQ(Run({"set", "--station", "early", "--user", "u"}, "p\n").exitCode, 0);
    const ToolRun first = Run({"passphrase"}, "phrase one\n");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    // Values stored before the key existed cannot be read under it any more, and the tool says so.
    EXPECT_NE(first.output.find("1 station(s)"), std::string::npos) << first.output;
    EXPECT_NE(Run({"list"}).output.find("early\t(values cannot be read"), std::string::npos);

    mqttdrv::DataProtectionManager manager;
    ASSERT_TRUE(manager.Init(W(project_).c_str()));
    EXPECT_EQ(manager.Status(), mqttdrv::ProtectionStatus::CustomKey);
    const std::u16string firstKey = manager.KeyText();
    EXPECT_TRUE(OwnerOnly(testsupport::U8(manager.DeviceFilePath())));

    // An existing file is only replaced on request.
    EXPECT_EQ(Run({"passphrase"}, "phrase two\n").exitCode, 1);
    EXPECT_EQ(Run({"passphrase", "--replace"}, "phrase two\n").exitCode, 0);
    mqttdrv::DataProtectionManager replaced;
    replaced.Init(W(project_).c_str());
    EXPECT_NE(replaced.KeyText(), firstKey);

    // The default key, and an empty pass phrase, mean no extra protection. Giving up the project
    // key loses what was stored under it, and the tool says how many stations that concerns.
    ASSERT_EQ(Run({"set", "--station", "late", "--user", "u"}, "p\n").exitCode, 0);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"passphrase", "--replace", "--default-key"},
          {"passphrase", "--replace"}}) {
        const ToolRun run = Run(arguments, "\n");
        ASSERT_EQ(run.exitCode, 0);
        if (arguments.size() == 3) {
            EXPECT_NE(run.output.find("1 station(s)"), std::string::npos) << run.output;
        }
        mqttdrv::DataProtectionManager defaultKey;
        EXPECT_TRUE(defaultKey.Init(W(project_).c_str()));
        EXPECT_EQ(defaultKey.Status(), mqttdrv::ProtectionStatus::DefaultKey);
    }

    // A shared file is shadowed by this user's own file; the tool warns about it.
    const ToolRun shared = Run({"passphrase", "--shared"}, "shared\n");
    EXPECT_EQ(shared.exitCode, 0);
    EXPECT_TRUE(fs::exists(project_ + "/DataProtection/DataProtectionFile.dpf"));
    EXPECT_NE(shared.output.find("Warning"), std::string::npos) << shared.output;
}

TEST_F(CredentialsToolTest, AnotherAccountsPassPhraseFileBlocksStoring) {
    ASSERT_EQ(Run({"passphrase"}, "alice's\n").exitCode, 0);
    // Same device file name here, but bob cannot open its key.
    if (!ActAsUser("bob")) GTEST_SKIP() << testsupport::kOneAccountOnly;
    const ToolRun run = Run({"set", "--station", "s", "--user", "u"}, "p\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("another user account"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(ConfigPath()));
}

}  // namespace
