// The driver bound to the functional double of the client library, whose brokers live in memory:
// binding by the library's own name, read and write cycles, refusals, a lost connection and the
// recovery after it. No network and no broker program, so the same tests run on Windows, where
// the double is paho-mqtt3as.dll beside the test program and the driver finds it as it would
// find the real library.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "double_setup.h"
#include "driver/driver_state.h"
#include "driver_fixture.h"
#include "functional_double.h"
#include "host_standin.h"
#include "platform/client_library_name.h"
#include "support/test_files.h"

namespace {

using namespace std::chrono_literals;
using testsupport::AddressList;
using testsupport::OpenWithDocument;
using testsupport::ReadCycle;
using testsupport::ReadUntilGood;
using testsupport::SettingsDocument;
using testsupport::SettingsOptions;

constexpr uint16_t kGood = 0xC0;
constexpr uint16_t kUncertain = 0x40;
const char* const kBroker = "127.0.0.1:1883";
const std::u16string kStation = u"127.0.0.1:1883";
const char* const kConnected = "Successful connection with the Broker.";
const char* const kLost = "MQTT Connection lost.";

constexpr const char16_t* kClientLibrary = mqttdrv::platform::kClientLibraryFileWide;

std::string LastPublished(const std::string& topic, int* qos = nullptr, int* retained = nullptr) {
    char payload[256] = {};
    const int length =
        PahoDouble_LastPublished(kBroker, topic.c_str(), payload, sizeof payload, qos, retained);
    return length < 0 ? std::string("<none>")
                      : std::string(payload, static_cast<std::size_t>(length));
}

// Subscriptions reach the broker after the read start returns, as with the real library.
bool WaitForSubscriber(const char* broker, const std::string& topic) {
    return testsupport::PollUntil(
        [&] { return PahoDouble_Subscribers(broker, topic.c_str()) == 1; }, 10s);
}

// Publishes as another client once the driver's subscription is there; how many got it.
int Publish(const std::string& topic, const std::string& payload) {
    if (!WaitForSubscriber(kBroker, topic)) return 0;
    return PahoDouble_Publish(kBroker, topic.c_str(), payload.data(),
                              static_cast<int>(payload.size()), 1, 0);
}

// Callbacks log after they have let the host's thread go on: count once the double's thread has
// run everything it had.
int CountLogLines(const char* line) {
    EXPECT_TRUE(PahoDouble_WaitIdle(10000));
    return testsupport::CountLogLines(line);
}

bool WaitForConfirmation() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (UDrvWriteItemFinish(0) != 1) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class DriverWithDouble : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseFreshFunctionalDouble();
        SettingsOptions options;
        options.clientId = "hmi-1";
        ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    }
    void TearDown() override { UDrvClose(); }

    int32_t Write(const std::u16string& address, const std::u16string& value) {
        hoststandin::ItemRecord record;
        record.SetText(value);
        int32_t status = -1;
        const int32_t result = UDrvWriteItemStartW(kStation.c_str(), u"plant/", address.c_str(),
                                                   record.Raw(), &status);
        return result == 1 ? status : -100 - status;
    }
};

TEST_F(DriverWithDouble, BindsTheLibraryByItsNameAndConnectsOnTheFirstRead) {
    EXPECT_EQ(hoststandin::LastLoadRequest(), kClientLibrary);
    EXPECT_EQ(PahoDouble_LiveClients(), 0);  // open alone connects nothing

    AddressList items({u"temp"});
    hoststandin::ItemRecordArray records(1);
    const auto first = ReadCycle(kStation, u"plant/", items, records);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(PahoDouble_ConnectedClients(kBroker), 1);
    EXPECT_TRUE(WaitForSubscriber(kBroker, "plant/temp"));
    char clientId[64] = {};
    ASSERT_GT(PahoDouble_LastConnectValue(kBroker, "clientId", clientId, sizeof clientId), 0);
    EXPECT_STREQ(clientId, "hmi-1");
    EXPECT_EQ(CountLogLines(kConnected), 1);

    // A second open neither loads nor binds again.
    const int loads = hoststandin::LoadCount();
    EXPECT_EQ(OpenWithDocument(SettingsDocument()), 0);
    EXPECT_EQ(hoststandin::LoadCount(), loads);
}

TEST_F(DriverWithDouble, ReadCyclesGiveTheHostsValueUntilMessagesArriveThenTheLatest) {
    // The host's own value comes through the task object, a C++ virtual call into the host.
    hoststandin::ScriptedTaskInterface task;
    task.SetValue(0, 0, u"host value", 0x01D0000012345678ULL);
    UDrvSetDriverTaskInterface(&task);
    AddressList items({u"temp", u"raw|HEX"});
    hoststandin::ItemRecordArray records(2);

    ASSERT_EQ(ReadCycle(kStation, u"plant/", items, records).status, 0);
    EXPECT_EQ(records.Quality(0), kUncertain);
    EXPECT_EQ(records.Text(0), u"host value");
    EXPECT_EQ(records.TimeStamp(0), 0x01D0000012345678ULL);
    EXPECT_EQ(task.Calls(), 2);

    EXPECT_EQ(Publish("plant/temp", "21.5"), 1);
    EXPECT_EQ(Publish("plant/raw", std::string("\x00\xAB", 2)), 1);
    ASSERT_TRUE(ReadUntilGood(kStation, u"plant/", items, records, 0));
    ASSERT_TRUE(ReadUntilGood(kStation, u"plant/", items, records, 1));
    EXPECT_EQ(records.Text(0), u"21.5");
    EXPECT_EQ(records.Text(1), u"00AB");
    EXPECT_NE(records.TimeStamp(0), 0x01D0000012345678ULL);  // stamped by the driver now

    EXPECT_EQ(Publish("plant/temp", "22.0"), 1);
    ASSERT_TRUE(testsupport::PollUntil(
        [&] {
            ReadCycle(kStation, u"plant/", items, records);
            return records.Text(0) == u"22.0";
        },
        10s));
    EXPECT_EQ(records.Quality(0), kGood);
    EXPECT_EQ(PahoDouble_UnfreedAllocations(), 0);  // every delivered message given back
    UDrvSetDriverTaskInterface(nullptr);
}

TEST_F(DriverWithDouble, WritesPublishWithTheStationsQosAndRetainAndAreConfirmed) {
    EXPECT_EQ(Write(u"setpoint", u"42"), 0);
    EXPECT_TRUE(WaitForConfirmation());
    int qos = -1;
    int retained = -1;
    EXPECT_EQ(LastPublished("plant/setpoint", &qos, &retained), "42");
    EXPECT_EQ(qos, 1);
    EXPECT_EQ(retained, 0);

    EXPECT_EQ(Write(u"raw|HEX", u"0a1B"), 0);
    EXPECT_EQ(LastPublished("plant/raw"), "\x0a\x1b");
    EXPECT_EQ(Write(u"raw|HEX", u"xyz"), -100 - 11);  // not hexadecimal: nothing sent
    EXPECT_EQ(UDrvWriteItemFinish(0), 0);

    // QoS 2 and retain from the station; the finish waits for the broker's confirmation.
    PahoDouble_HoldConfirmations(kBroker, 1);
    hoststandin::ItemRecord record;
    record.SetText(u"on");
    int32_t status = -1;
    ASSERT_EQ(UDrvWriteItemStartW(u"127.0.0.1:1883:2:R", u"", u"kept", record.Raw(), &status), 1);
    EXPECT_EQ(LastPublished("kept", &qos, &retained), "on");
    EXPECT_EQ(qos, 2);
    EXPECT_EQ(retained, 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(UDrvWriteItemFinish(0), 0);
    PahoDouble_HoldConfirmations(kBroker, 0);
    EXPECT_TRUE(WaitForConfirmation());
}

TEST_F(DriverWithDouble, RefusalsByTheBrokerLeaveValuesAndConfirmationsMissing) {
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    PahoDouble_RefuseSubscribes(kBroker, 0x80);
    EXPECT_EQ(ReadCycle(kStation, u"", items, records).status, 0);  // sent; refused later
    ASSERT_TRUE(PahoDouble_WaitIdle(10000));
    PahoDouble_Publish(kBroker, "t", "1", 1, 1, 0);
    ReadCycle(kStation, u"", items, records);
    EXPECT_EQ(records.Quality(0), kUncertain);

    PahoDouble_RefusePublishes(kBroker, -1);
    EXPECT_EQ(Write(u"x", u"1"), 0);
    ASSERT_TRUE(PahoDouble_WaitIdle(10000));
    EXPECT_EQ(UDrvWriteItemFinish(0), 0);
}

TEST_F(DriverWithDouble, ABrokerRefusingTheConnectGivesStatusFour) {
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    PahoDouble_RefuseConnects("127.0.0.1:1884", 5);
    EXPECT_EQ(ReadCycle(u"127.0.0.1:1884", u"", items, records).status, 4);
    EXPECT_EQ(CountLogLines("Error. Failed to connect with the Broker."), 1);
    EXPECT_EQ(CountLogLines(kConnected), 0);
}

TEST_F(DriverWithDouble, ALostConnectionDropsTheCacheAndTheNextReadRecovers) {
    AddressList items({u"temp"});
    hoststandin::ItemRecordArray records(1);
    ASSERT_EQ(ReadCycle(kStation, u"plant/", items, records).status, 0);
    EXPECT_EQ(Publish("plant/temp", "20"), 1);
    ASSERT_TRUE(ReadUntilGood(kStation, u"plant/", items, records, 0));

    EXPECT_EQ(PahoDouble_DropConnections(kBroker), 1);
    ASSERT_TRUE(testsupport::WaitForLogLine(kLost));
    auto& sessions = mqttdrv::TheDriverState().sessions;
    EXPECT_EQ(sessions.Table().Size(), 0u);

    // The next read builds a new client, connects and subscribes anew; nothing has arrived yet.
    const auto again = ReadCycle(kStation, u"plant/", items, records);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(records.Quality(0), kUncertain);
    EXPECT_EQ(PahoDouble_ConnectRequests(kBroker), 2);
    EXPECT_EQ(CountLogLines(kConnected), 2);
    EXPECT_EQ(Publish("plant/temp", "21"), 1);
    ASSERT_TRUE(ReadUntilGood(kStation, u"plant/", items, records, 0));
    EXPECT_EQ(records.Text(0), u"21");
    // The lost client was destroyed on the host's thread, never on the library's.
    EXPECT_EQ(PahoDouble_LiveClients(), 1);
}

// OpenSSL, below the client library, opens the CA file by a UTF-8 name on every system (on
// Windows it converts UTF-8 names to the wide form itself), so that is what the driver hands over.
TEST_F(DriverWithDouble, TheCaFileNameReachesTheLibraryAsUtf8) {
    SettingsOptions options;
#if defined(_WIN32)
    options.appPath = "C:\\\\proj";
    const std::string expected = "C:\\proj//ca \xC3\xA9t\xC3\xA9.pem";
#else
    options.appPath = "/proj";
    const std::string expected = "/proj//ca \xC3\xA9t\xC3\xA9.pem";
#endif
    options.extraMembers = ",\"ca_file_path\":\"ca \xC3\xA9t\xC3\xA9.pem\",\"certificates\":[]";
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    EXPECT_EQ(ReadCycle(u"ssl://127.0.0.1:8883", u"", items, records).status, 0);
    char trustStore[256] = {};
    ASSERT_GT(PahoDouble_LastConnectValue("ssl://127.0.0.1:8883", "trustStore", trustStore,
                                          sizeof trustStore),
              0);
    EXPECT_EQ(std::string(trustStore), expected);
}

TEST_F(DriverWithDouble, CloseDisconnectsAndDestroysEveryClient) {
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    ASSERT_EQ(ReadCycle(kStation, u"", items, records).status, 0);
    ASSERT_EQ(ReadCycle(u"127.0.0.1:1884", u"", items, records).status, 0);
    EXPECT_EQ(PahoDouble_LiveClients(), 2);
    UDrvClose();
    EXPECT_EQ(PahoDouble_LiveClients(), 0);
    EXPECT_EQ(CountLogLines("Successful disconnection."), 2);
}

}  // namespace
