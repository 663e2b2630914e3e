// Per-station credentials end to end: the credentials tool writes the project's files, the driver
// reads them at each read start and a broker that admits no anonymous clients decides.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "child_process.h"
#include "credentials_tool.h"
#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt_clients.h"
#include "wide_text.h"

namespace {

using namespace testsupport;

// Each test gets its own home and project folders and a broker that admits only password logins.
// station_ is the broker's station text, which is used both as the key for stored credentials and
// as the group's station, so changing it between the two decides whether the lookup finds a match.
class AuthenticationTest : public ::testing::Test {
  protected:
    AuthenticationTest() : home_("mqttdrv-auth-home"), project_("mqttdrv-auth-project") {}

    // HOME and XDG_DATA_HOME are set before any tool run or Open, so the credentials tool and the
    // driver share one user key store. A test that sets them again later makes the driver read
    // under another store.
    void SetUp() override {
        // The user-scope key of the data protection lives below the user's data folder.
        setenv("HOME", home_.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home_.Path() + "/data").c_str(), 1);
        BrokerOptions options;
        // The only login admitted is plant with password s3cret. Anonymous or wrong logins are
        // refused, which the tests below see as read status 4.
        options.requirePassword = true;
        options.users = {{"plant", "s3cret"}};
        broker_ = std::make_unique<MosquittoBroker>(options);
        // A fatal failure here ends the test before its body runs, so no body works with an empty
        // station_.
        ASSERT_TRUE(broker_->IsRunning()) << broker_->StartError();
        station_ = broker_->Station();
    }

    // Runs the tool's set command for the current station_ text. The password goes in on standard
    // input with a trailing newline, not as an argument, and any nonzero exit fails the test with
    // the tool's output.
    void StoreCredentials(const std::string& user, const std::string& password) {
        const ToolRun run = RunCredentialsTool(
            {"set", "--project", project_.Path(), "--station", station_, "--user", user},
            password + "\n");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    // The 2000 ms start time-out bounds every connecting read. The flag decides whether the driver
    // looks up stored credentials at all.
    void Open(bool authentication) {
        SettingsOptions options;
        options.appPath = project_.Path();
        options.driverAuthentication = authentication;
        options.timeoutStartRxMs = 2000;
        ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    }

    // Adds group 1 for station_ with the single item secured/value, then starts and finishes a
    // read. Status 0 means the connect worked and 4 means it failed. The finish result is not
    // returned, so callers judge values by record quality and text.
    ReadOutcome Read(hoststandin::ItemRecordArray& records) {
        AddressList items({u"secured/value"});
        // The group's read start names the file "mqtt".
        UDrvAddGroupW(1, W(station_).c_str(), u"", items.Data(), items.Count());
        ReadOutcome outcome;
        outcome.result = UDrvReadGroupStartEx2(1, &outcome.status);
        // Finish is called whatever the start returned.
        UDrvReadGroupFinishExtW(records.Raw(), 0, static_cast<int32_t>(records.Size()));
        return outcome;
    }

    // Two reads that have to connect: the line naming why no credentials were sent comes once,
    // holds no secret, and the connect goes on without user name (refused by this broker).
    void ExpectCredentialCauseOnce(const std::string& cause) {
        hoststandin::ItemRecordArray records(1);
        // The second failing read checks that a retry with the same cause does not log the cause
        // line again.
        EXPECT_EQ(Read(records).status, 4);
        EXPECT_EQ(Read(records).status, 4);
        int found = 0;
        for (const std::string& line : LogLinesUtf8()) {
            if (line.find(cause) != std::string::npos) {
                ++found;
                // Each cause line must carry the prefix that names the station exactly as typed,
                // in quotes.
                EXPECT_NE(line.find("Credentials for station \"" + station_ + "\": "),
                          std::string::npos)
                    << line;
            }
            // These checks run on every log line, not only the cause line: neither the stored
            // password nor the user name may show up anywhere.
            EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
            EXPECT_EQ(line.find("plant"), std::string::npos) << line;
        }
        EXPECT_EQ(found, 1) << ::testing::PrintToString(LogLinesUtf8());
        // The broker logs a received user name as u'name', so no such text within 100 ms shows
        // that the connect carried no user name at all.
        EXPECT_FALSE(broker_->WaitForLog("u'", std::chrono::milliseconds(100)));
    }

    TempDirectory home_;
    TempDirectory project_;
    std::unique_ptr<MosquittoBroker> broker_;
    std::string station_;
};

TEST_F(AuthenticationTest, StoredCredentialsConnectAndValuesFlow) {
    StoreCredentials("plant", "s3cret");
    Open(true);
    hoststandin::ItemRecordArray records(1);
    const ReadOutcome outcome = Read(records);
    ASSERT_EQ(outcome.status, 0) << broker_->LogText();
    // The login is confirmed on the broker's side, not only by the read status.
    EXPECT_TRUE(broker_->WaitForLog("u'plant'", std::chrono::seconds(5)));

    BrokerEndpoint publisher = broker_->Endpoint();
    publisher.user = "plant";
    publisher.password = "s3cret";
    // The test waits for the driver's subscription before publishing, since a value published
    // before it is in place could be missed.
    ASSERT_TRUE(WaitForSubscription(*broker_, "secured/value"));
    ASSERT_TRUE(RunMosquittoPub(publisher, "secured/value", "42"));
    bool good = false;
    // Polls up to 500 times at 10 ms, about 5 s, with a full read cycle each time, until the
    // item's quality is 0xC0.
    for (int i = 0; i < 500 && !good; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Read(records);
        good = records.Quality(0) == 0xC0;
    }
    EXPECT_TRUE(good);
    EXPECT_EQ(records.Text(0), u"42");
    // The password must stay out of the log even after a successful connect and data flow.
    for (const auto& line : LogLinesUtf8()) EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

TEST_F(AuthenticationTest, ProjectPassPhraseAddsItsLayerAndStillConnects) {
    // The pass phrase is set before the credentials are stored, so they are sealed under that
    // extra layer, and the read must still connect.
    const ToolRun phrase =
        RunCredentialsTool({"passphrase", "--project", project_.Path()}, "correct horse\n");
    ASSERT_EQ(phrase.exitCode, 0) << phrase.output;
    StoreCredentials("plant", "s3cret");
    Open(true);
    hoststandin::ItemRecordArray records(1);
    EXPECT_EQ(Read(records).status, 0) << broker_->LogText();
}

TEST_F(AuthenticationTest, WrongStoredPasswordIsRefusedByTheBroker) {
    // The wrong password is really sent, so the failure is the broker's refusal. Exactly one line
    // must name it, and the stored text appears in no line.
    StoreCredentials("plant", "wrong");
    Open(true);
    hoststandin::ItemRecordArray records(1);
    EXPECT_EQ(Read(records).status, 4);
    EXPECT_TRUE(WaitForLogLine("Error. Failed to connect with the Broker."));
    int causes = 0;
    for (const auto& line : LogLinesUtf8()) {
        EXPECT_EQ(line.find("wrong"), std::string::npos);
        causes += line.find("Broker " + station_ + ": refused the") != std::string::npos;
    }
    EXPECT_EQ(causes, 1) << ::testing::PrintToString(LogLinesUtf8());
}

TEST_F(AuthenticationTest, SwitchedOffConnectsAnonymously) {
    // Credentials exist but the flag is off, so the broker must see no login as plant within 300
    // ms.
    StoreCredentials("plant", "s3cret");
    Open(false);
    hoststandin::ItemRecordArray records(1);
    EXPECT_EQ(Read(records).status, 4);  // this broker admits no anonymous clients
    EXPECT_FALSE(broker_->WaitForLog("u'plant'", std::chrono::milliseconds(300)));
}

TEST_F(AuthenticationTest, MissingProjectFolderIsSaid) {
    SettingsOptions options;
    // The folder is never created. Open is done inline because the appPath differs from the
    // fixture's.
    options.appPath = project_.Path() + "/no-such-folder";
    options.driverAuthentication = true;
    options.timeoutStartRxMs = 2000;
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    ExpectCredentialCauseOnce("(AppPath) does not exist");
}

TEST_F(AuthenticationTest, StationMissingFromTheFileIsSaidWithTheExactLookUp) {
    const std::string typed = station_;
    // Credentials are stored under station_ with :1 appended and station_ is then restored, so the
    // read's station text differs from the stored key.
    station_ = station_ + ":1";  // stored under another text than the one read
    StoreCredentials("plant", "s3cret");
    station_ = typed;
    Open(true);
    ExpectCredentialCauseOnce("looked up exactly as typed");
}

TEST_F(AuthenticationTest, ValuesSealedUnderAnotherProjectKeyAreNotSent) {
    TempDirectory other("mqttdrv-auth-other");
    const ToolRun phrase =
        RunCredentialsTool({"passphrase", "--project", other.Path()}, "another phrase\n");
    ASSERT_EQ(phrase.exitCode, 0) << phrase.output;
    const std::string project = project_.Path();
    ASSERT_EQ(RunCredentialsTool({"passphrase", "--project", project}, "correct horse\n").exitCode,
              0);
    StoreCredentials("plant", "s3cret");
    // The credentials file of this project beside the data protection of the other one.
    ASSERT_EQ(system(("mkdir -p '" + other.Path() + "/config' && cp '" + project +
                      "/config/mqtt.qdcf' '" + other.Path() + "/config/'")
                         .c_str()),
              0);
    SettingsOptions options;
    options.appPath = other.Path();
    options.driverAuthentication = true;
    options.timeoutStartRxMs = 2000;
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    ExpectCredentialCauseOnce("cannot be opened with this project's data protection");
}

TEST_F(AuthenticationTest, ValuesSealedForAnotherUserAreNotSent) {
    ASSERT_EQ(RunCredentialsTool({"passphrase", "--project", project_.Path()}, "correct horse\n")
                  .exitCode,
              0);
    StoreCredentials("plant", "s3cret");
    // Another user's key store: the project's data-protection file does not open.
    TempDirectory stranger("mqttdrv-auth-stranger");
    // The credentials were sealed under the fixture's home. Pointing both variables at an empty
    // folder before Open makes the driver read with a different user key store.
    setenv("HOME", stranger.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", (stranger.Path() + "/data").c_str(), 1);
    Open(true);
    ExpectCredentialCauseOnce("cannot be opened with this user's data protection");
}

// Values stored under a pass phrase whose key is gone pass no longer as plain text: the broker
// would get the stored ciphertext as the login.
TEST_F(AuthenticationTest, ValuesWhosePassPhraseKeyIsGoneAreNotSent) {
    ASSERT_EQ(RunCredentialsTool({"passphrase", "--project", project_.Path()}, "correct horse\n")
                  .exitCode,
              0);
    StoreCredentials("plant", "s3cret");
    // --replace --default-key swaps the pass phrase key for the default one. The tool reports one
    // station affected, and its own list can no longer read the values, before the driver is
    // opened.
    const ToolRun replaced = RunCredentialsTool(
        {"passphrase", "--project", project_.Path(), "--replace", "--default-key"}, "");
    ASSERT_EQ(replaced.exitCode, 0) << replaced.output;
    EXPECT_NE(replaced.output.find("1 station(s)"), std::string::npos) << replaced.output;
    const ToolRun listed = RunCredentialsTool({"list", "--project", project_.Path()}, "");
    EXPECT_NE(listed.output.find("cannot be read"), std::string::npos) << listed.output;
    Open(true);
    ExpectCredentialCauseOnce(
        "protected with a project pass phrase, but the project's "
        "data-protection file is missing or holds the default key");
}

TEST_F(AuthenticationTest, ValuesOfAProjectCopiedWithoutItsDataProtectionAreNotSent) {
    ASSERT_EQ(RunCredentialsTool({"passphrase", "--project", project_.Path()}, "correct horse\n")
                  .exitCode,
              0);
    StoreCredentials("plant", "s3cret");
    // Deleting the folder after storing leaves the sealed values with nothing to open them.
    ASSERT_EQ(system(("rm -r '" + project_.Path() + "/DataProtection'").c_str()), 0);
    Open(true);
    ExpectCredentialCauseOnce("restore the project's DataProtection folder");
}

}  // namespace

// A write start is the first call after Open, so the write is what opens the connection. Return 1
// with status 0, plus a login as plant, show that writes use the stored credentials too.
TEST_F(AuthenticationTest, WriteStartThatOpensTheConnectionUsesTheStoredCredentials) {
    StoreCredentials("plant", "s3cret");
    Open(true);
    hoststandin::ItemRecord value;
    value.SetText(u"7");
    int32_t status = -1;
    ASSERT_EQ(
        UDrvWriteItemStartW(W(station_).c_str(), u"", u"secured/setpoint", value.Raw(), &status), 1)
        << broker_->LogText();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(broker_->WaitForLog("u'plant'", std::chrono::seconds(5)));
    bool confirmed = false;
    // Polls the write finish up to 500 times at 10 ms until it returns 1, which confirms the
    // publish.
    for (int i = 0; i < 500 && !confirmed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        confirmed = UDrvWriteItemFinish(0) == 1;
    }
    EXPECT_TRUE(confirmed);
}
