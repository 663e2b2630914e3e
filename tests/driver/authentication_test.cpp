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

class AuthenticationTest : public ::testing::Test {
  protected:
    AuthenticationTest() : home_("mqttdrv-auth-home"), project_("mqttdrv-auth-project") {}

    void SetUp() override {
        // The user-scope key of the data protection lives below the user's data folder.
        setenv("HOME", home_.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home_.Path() + "/data").c_str(), 1);
        BrokerOptions options;
        options.requirePassword = true;
        options.users = {{"plant", "s3cret"}};
        broker_ = std::make_unique<MosquittoBroker>(options);
        ASSERT_TRUE(broker_->IsRunning()) << broker_->StartError();
        station_ = broker_->Station();
    }

    void StoreCredentials(const std::string& user, const std::string& password) {
        const ToolRun run = RunCredentialsTool(
            {"set", "--project", project_.Path(), "--station", station_, "--user", user},
            password + "\n");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    void Open(bool authentication) {
        SettingsOptions options;
        options.appPath = project_.Path();
        options.driverAuthentication = authentication;
        options.timeoutStartRxMs = 2000;
        ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    }

    ReadOutcome Read(hoststandin::ItemRecordArray& records) {
        AddressList items({u"secured/value"});
        // The group's read start names the file "mqtt".
        UDrvAddGroupW(1, W(station_).c_str(), u"", items.Data(), items.Count());
        ReadOutcome outcome;
        outcome.result = UDrvReadGroupStartEx2(1, &outcome.status);
        UDrvReadGroupFinishExtW(records.Raw(), 0, static_cast<int32_t>(records.Size()));
        return outcome;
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
    EXPECT_TRUE(broker_->WaitForLog("u'plant'", std::chrono::seconds(5)));

    BrokerEndpoint publisher = broker_->Endpoint();
    publisher.user = "plant";
    publisher.password = "s3cret";
    ASSERT_TRUE(WaitForSubscription(*broker_, "secured/value"));
    ASSERT_TRUE(RunMosquittoPub(publisher, "secured/value", "42"));
    bool good = false;
    for (int i = 0; i < 500 && !good; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Read(records);
        good = records.Quality(0) == 0xC0;
    }
    EXPECT_TRUE(good);
    EXPECT_EQ(records.Text(0), u"42");
    for (const auto& line : LogLinesUtf8()) EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

TEST_F(AuthenticationTest, ProjectPassPhraseAddsItsLayerAndStillConnects) {
    const ToolRun phrase =
        RunCredentialsTool({"passphrase", "--project", project_.Path()}, "correct horse\n");
    ASSERT_EQ(phrase.exitCode, 0) << phrase.output;
    StoreCredentials("plant", "s3cret");
    Open(true);
    hoststandin::ItemRecordArray records(1);
    EXPECT_EQ(Read(records).status, 0) << broker_->LogText();
}

TEST_F(AuthenticationTest, WrongStoredPasswordIsRefusedByTheBroker) {
    StoreCredentials("plant", "wrong");
    Open(true);
    hoststandin::ItemRecordArray records(1);
    EXPECT_EQ(Read(records).status, 4);
    EXPECT_TRUE(WaitForLogLine("Error. Failed to connect with the Broker."));
    for (const auto& line : LogLinesUtf8()) EXPECT_EQ(line.find("wrong"), std::string::npos);
}

TEST_F(AuthenticationTest, SwitchedOffConnectsAnonymously) {
    StoreCredentials("plant", "s3cret");
    Open(false);
    hoststandin::ItemRecordArray records(1);
    EXPECT_EQ(Read(records).status, 4);  // this broker admits no anonymous clients
    EXPECT_FALSE(broker_->WaitForLog("u'plant'", std::chrono::milliseconds(300)));
}

}  // namespace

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
    for (int i = 0; i < 500 && !confirmed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        confirmed = UDrvWriteItemFinish(0) == 1;
    }
    EXPECT_TRUE(confirmed);
}
