/*
 * Tests the driver's credential look-up against configuration files that the credentials tool
 * wrote or that are built by hand. Each test runs in a temporary project with its own home folder.
 * SetUp acts as the account alice before it creates the config folder, and Get checks that a
 * failed look-up leaves its output untouched. Hand-built files are JSON whose user and password
 * values are each encrypted with the configuration key. Protected then encrypts the whole document
 * again, and the result is written to config/mqtt.qdcf.
 */
#include "config/credential_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/config_key.h"
#include "support/child_process.h"
#include "support/credentials_tool.h"
#include "support/user_account.h"
#include "support/wide_text.h"
#include "text/latin1.h"

namespace {

namespace fs = std::filesystem;
using mqttdrv::CredentialProvider;
using mqttdrv::StationCredentials;
using testsupport::RunCredentialsTool;
using testsupport::W;

// Hex text under the configuration key.
std::string Protected(const std::string& utf8) {
    // The encrypted result arrives as UTF-16 hex and is narrowed to single bytes, so it can be
    // spliced into JSON or written as an 8-bit file.
    std::u16string hex;
    EXPECT_TRUE(mqttdrv::EncryptWithConfigKey(W(utf8), hex));
    return mqttdrv::NarrowText(hex);
}

// Builds little-endian UTF-16 bytes: the FF FE mark, then each ASCII byte followed by a zero byte,
// so "ab" becomes FF FE 61 00 62 00.
std::string Utf16File(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
}

// An entry of a project without a pass phrase: values only under the configuration key.
std::string Entry(const std::string& station, const std::string& user,
                  const std::string& password) {
    // The station is spliced in unescaped and unencrypted, so callers pass names that need no JSON
    // escaping.
    return R"({"station":")" + station + R"(","username":")" + Protected(user) +
           R"(","password":")" + Protected(password) + "\"}";
}

class CredentialProviderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ActAsUser("alice");  // on Windows, the account the tests run under
        fs::create_directories(project_ + "/config");
    }
    // Each account gets its own home folder under the temporary directory; the result says whether
    // switching to it worked, which the last test depends on.
    bool ActAsUser(const std::string& name) {
        const std::string home = temp_.File("home-" + name);
        fs::create_directories(home);
        return testsupport::ActAsUser(home);
    }
    void WriteConfiguration(const std::string& bytes, const std::string& name = "mqtt.qdcf") {
        ASSERT_TRUE(testsupport::WriteWholeFile(project_ + "/config/" + name, bytes));
    }
    void Tool(const std::vector<std::string>& arguments, const std::string& input = "") {
        std::vector<std::string> full = arguments;
        // The project option goes right after the subcommand, so {"set","--station",...} becomes
        // {"set","--project",P,"--station",...}.
        full.insert(full.begin() + 1, {"--project", project_});
        const testsupport::ToolRun run = RunCredentialsTool(full, input);
        // A tool failure stops the test and shows the tool's output.
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    std::optional<StationCredentials> Get(const std::string& station,
                                          const std::string& driver = "MQTT") const {
        // Both fields start as "untouched" so a failed look-up can be shown to leave them
        // unchanged.
        StationCredentials credentials{u"untouched", u"untouched"};
        if (!CredentialProvider(W(driver), W(project_)).GetCredentials(W(station), credentials)) {
            EXPECT_EQ(credentials.userName, u"untouched");
            EXPECT_EQ(credentials.password, u"untouched");
            return std::nullopt;
        }
        return credentials;
    }
    void ExpectFound(const std::string& station, const std::string& user,
                     const std::string& password, const std::string& driver = "MQTT") const {
        const auto credentials = Get(station, driver);
        ASSERT_TRUE(credentials) << station;
        EXPECT_EQ(credentials->userName, W(user)) << station;
        EXPECT_EQ(credentials->password, W(password)) << station;
    }

    testsupport::TempDirectory temp_{"credprov"};
    std::string project_ = temp_.File("project");
};

// Each case starts from an empty project and sets up its data protection, or none. It stores two
// stations, then overwrites one. Look-up must find the values whatever the driver name's letter
// case, while station names must match exactly.
TEST_F(CredentialProviderTest, ReadsWhatTheToolWroteWithAndWithoutPassPhrase) {
    struct Case {
        const char* name;
        std::vector<std::string> passPhraseCommand;
        std::string passPhrase;
    };
    const std::vector<Case> cases{
        {"no data-protection file", {}, ""},
        {"default key", {"passphrase", "--default-key"}, ""},
        {"pass phrase", {"passphrase"}, "correct horse battery staple\n"},
        {"shared file", {"passphrase", "--shared"}, "shared phrase\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(project_);
        fs::create_directories(project_);
        if (!c.passPhraseCommand.empty()) Tool(c.passPhraseCommand, c.passPhrase);
        // The password comes from the tool's input; its trailing "\n", or "\r\n" below, is not
        // stored, so an input of just "\n" gives an empty password.
        Tool({"set", "--station", "broker:1883", "--user", "plant-user"}, "pa|ss w\xc3\xb6rd\n");
        Tool({"set", "--station", "ssl://other:8883;2;1", "--user", "\xc3\xa9l\xc3\xa8ve"}, "\n");
        // Storing again replaces the values.
        Tool({"set", "--station", "broker:1883", "--user", "operator"}, "second\r\n");

        ExpectFound("broker:1883", "operator", "second", "MQTT");
        ExpectFound("broker:1883", "operator", "second", "mqtt");
        ExpectFound("ssl://other:8883;2;1", "\xc3\xa9l\xc3\xa8ve", "");
        // Station names keep their case and their blanks: "BROKER:1883" and a trailing space match
        // nothing.
        EXPECT_FALSE(Get("BROKER:1883"));
        EXPECT_FALSE(Get("broker:1883 "));
    }
}

// The section may hold entries of any shape; non-objects and entries without a string station are
// passed over, and the first entry with the station counts.
TEST_F(CredentialProviderTest, FirstMatchingEntryCountsAndOddEntriesAreSkipped) {
    WriteConfiguration(
        Protected(R"({"other":{"x":1},"driversec":[5,"text",null,[],{"username":"u"},)"
                  R"({"station":7,"username":"u","password":"p"},)" +
                  Entry("s", "first", "1") + "," + Entry("s", "second", "2") + "," +
                  Entry("t", "tee", "3") + R"(,{"station":"lacks","username":"u"},)" +
                  R"({"station":"numbers","username":1,"password":2},)" +
                  Entry("lacks", "later", "4") + "]}"));
    ExpectFound("s", "first", "1");
    ExpectFound("t", "tee", "3");
    // A matching entry without usable values ends the search: the later entry is not used.
    EXPECT_FALSE(Get("lacks"));
    EXPECT_FALSE(Get("numbers"));
    // A numeric station 7 is not the text "7".
    EXPECT_FALSE(Get("7"));
    EXPECT_FALSE(Get("S"));
    // An empty station name matches no entry.
    EXPECT_FALSE(Get(""));
}

// The same encrypted hex must be read whether it is stored as 8-bit text or as UTF-16 with a
// byte-order mark.
TEST_F(CredentialProviderTest, Utf16AndEightBitFilesReadAlike) {
    const std::string hex = Protected(R"({"driversec":[)" + Entry("s", "user", "pw") + "]}");
    WriteConfiguration(hex);
    ExpectFound("s", "user", "pw");
    WriteConfiguration(Utf16File(hex));
    ExpectFound("s", "user", "pw");
    // Text ends at the first zero unit or byte; what follows is not read.
    WriteConfiguration(Utf16File(hex) + std::string("\0\0garbage!", 10));
    ExpectFound("s", "user", "pw");
    WriteConfiguration(hex + std::string("\0garbage", 8));
    ExpectFound("s", "user", "pw");
    // UTF-16 content of odd length.
    WriteConfiguration(Utf16File(hex) + "0");
    // One extra byte leaves half a UTF-16 unit, and the whole file is refused.
    EXPECT_FALSE(Get("s"));
}

TEST_F(CredentialProviderTest, FileNameMatchesIgnoringCaseWhenTheExactNameIsMissing) {
    WriteConfiguration(Protected(R"({"driversec":[)" + Entry("s", "mixed", "1") + "]}"),
                       "Mqtt.QDCF");
    ExpectFound("s", "mixed", "1", "MQTT");
    ExpectFound("s", "mixed", "1", "mqtt");
    // Only the driver name plus ".qdcf" is matched; a longer driver name finds nothing.
    EXPECT_FALSE(Get("s", "mqttx"));
#if !defined(_WIN32)
    // Where names differing in case are different files (not on Windows), the exact name wins
    // over a case-insensitive match.
    WriteConfiguration(Protected(R"({"driversec":[)" + Entry("s", "lower", "2") + "]}"),
                       "mqtt.qdcf");
    ExpectFound("s", "lower", "2", "mqtt");
    ExpectFound("s", "mixed", "1", "MQTT");  // "Mqtt.QDCF" sorts before "mqtt.qdcf"
    WriteConfiguration(Protected(R"({"driversec":[)" + Entry("s", "upper", "3") + "]}"),
                       "MQTT.qdcf");
    // With "MQTT.qdcf" present, driver "MQTT" finds its exact name rather than "Mqtt.QDCF".
    ExpectFound("s", "upper", "3", "MQTT");
#endif
}

// A missing file fails but still creates the DataProtection folder.
TEST_F(CredentialProviderTest, BadFilesGiveNotFoundWithoutCrash) {
    EXPECT_FALSE(Get("s"));  // no file at all
    // The data protection is set up even then, as every look-up does.
    EXPECT_TRUE(fs::is_directory(project_ + "/DataProtection"));

    const std::string good = Protected(R"({"driversec":[)" + Entry("s", "u", "p") + "]}");
    std::string flipped = good;
    // One hex digit in the middle is set to 'A', or to 'B' if it already was 'A', so the text
    // always changes and decryption must fail.
    flipped[good.size() / 2] = flipped[good.size() / 2] == 'A' ? 'B' : 'A';
    // Each of these files is refused as a whole, by its encoding, its encryption, its JSON shape
    // or a lone surrogate anywhere. Cutting 32 hex characters keeps an even length, so only the
    // content is wrong, while cutting one gives an odd length.
    const std::vector<std::pair<const char*, std::string>> files{
        {"empty", ""},
        {"only a byte-order mark", "\xFF\xFE"},
        {"truncated", good.substr(0, good.size() - 32)},
        {"odd length", good.substr(0, good.size() - 1)},
        {"damaged", flipped},
        {"garbage bytes", std::string("\x00\x01\x02\xFF\x80 garbage", 14)},
        {"not encrypted", R"({"driversec":[)" + Entry("s", "u", "p") + "]}"},
        {"not JSON", Protected("driversec")},
        {"empty JSON text", Protected("")},
        {"trailing garbage", Protected(R"({"driversec":[]} x)")},
        {"root is an array", Protected(R"([{"driversec":[]}])")},
        {"no section", Protected(R"({"driversecs":[)" + Entry("s", "u", "p") + "]}")},
        {"section not an array", Protected(R"({"driversec":)" + Entry("s", "u", "p") + "}")},
        {"deeply nested", Protected(R"({"driversec":[)" + std::string(100000, '[') + "]}")},
        // Half a surrogate pair is no text: the whole file is unreadable, whichever member has it.
        {"lone low surrogate escape in a value",
         Protected(R"({"driversec":[{"station":"s","username":"ab\udc00cd","password":"p"}]})")},
        {"lone low surrogate escape in another member",
         Protected(R"({"note":"\udc00","driversec":[)" + Entry("s", "u", "p") + "]}")},
        {"lone high surrogate escape",
         Protected(R"({"driversec":[)" + Entry("s", "u", "p") + R"(],"x":"\ud800")" + "}")},
    };
    for (const auto& [name, bytes] : files) {
        WriteConfiguration(bytes);
        EXPECT_FALSE(Get("s")) << name;
    }
    // A file far beyond any configuration is not read at all.
    WriteConfiguration(good);
    // The good text is padded with zero bytes up to 65 MiB; zero bytes alone are shown above to be
    // harmless, so only the size can make this fail.
    fs::resize_file(project_ + "/config/mqtt.qdcf", 65u * 1024u * 1024u);
    EXPECT_FALSE(Get("s"));
    // No project folder: nothing is read, not even from the file-system root.
    StationCredentials credentials;
    EXPECT_FALSE(CredentialProvider(u"MQTT", u"").GetCredentials(u"s", credentials));
    // The configuration file is a folder.
    fs::remove(project_ + "/config/mqtt.qdcf");
    fs::create_directory(project_ + "/config/mqtt.qdcf");
    // A folder at the file's path also gives not found.
    EXPECT_FALSE(Get("s"));
}

TEST_F(CredentialProviderTest, MatchingEntryIsFoundWhateverItsValuesTurnInto) {
    // Values that do not decrypt become empty texts.
    WriteConfiguration(
        Protected(R"({"driversec":[{"station":"s","username":"","password":"XYZ"}]})"));
    // The empty username and the password "XYZ", which is no valid hex, both come back as empty
    // texts, and the look-up still succeeds.
    ExpectFound("s", "", "");

    // Written under a pass phrase by one account, read by another: the station is found, but its
    // values cannot be unprotected.
    Tool({"passphrase"}, "phrase\n");
    Tool({"set", "--station", "s", "--user", "u"}, "p\n");
    ExpectFound("s", "u", "p");
    // Where the system cannot switch accounts, the rest is skipped.
    if (!ActAsUser("bob")) GTEST_SKIP() << testsupport::kOneAccountOnly;
    // Values under another account's pass phrase come back as a marker text rather than as a
    // failed look-up.
    ExpectFound("s", "<INVALID_DATA_PROTECTION>", "<INVALID_DATA_PROTECTION>");
}

}  // namespace
