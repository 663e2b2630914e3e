// Open, close, type and task interface, seen through the entry points and the driver's state.
#include <gtest/gtest.h>

#include <chrono>

#include "driver/driver_state.h"
#include "driver_fixture.h"
#include "host_standin.h"
#if !defined(_WIN32)
#include "mosquitto_broker.h"
#endif
#include "wide_text.h"

namespace {

using testsupport::OpenWithDocument;
using testsupport::SettingsDocument;
using testsupport::SettingsOptions;
using testsupport::W;

TEST(Lifecycle, TypeAndTaskInterfaceWorkBeforeOpen) {
    // The type answer and the task interface setter need no open; the setter returns what it
    // stored, and passing null clears it.
    EXPECT_EQ(UDrvGetTypeW(), 3);
    hoststandin::ScriptedTaskInterface task;
    EXPECT_EQ(UDrvSetDriverTaskInterface(&task), &task);
    EXPECT_EQ(mqttdrv::TheDriverState().taskInterface.load(), &task);
    EXPECT_EQ(UDrvSetDriverTaskInterface(nullptr), nullptr);
    EXPECT_EQ(mqttdrv::TheDriverState().taskInterface.load(), nullptr);
}

TEST(Lifecycle, ClassicOpenTakesTheRecordsValuesAsTheyAre) {
    const auto record = hoststandin::HostSettingsRecordBuilder()
                            .ConnectionTimeoutMs(500)
                            .KeepAliveSeconds(17)
                            .ClientId(u"plant-\u00e9")
                            .Build();
    char16_t version[16] = {};
    int32_t status = -99;
    // Return 1 with status 0 means the record was taken, and the version buffer receives the
    // driver's version text.
    ASSERT_EQ(UDrvOpenW(0, record.data(), version, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::u16string(version), u"" MQTTDRV_VERSION_TEXT);
    const auto& state = mqttdrv::TheDriverState();
    const mqttdrv::ConnectionParameters& parameters = state.sessions.Parameters();
    EXPECT_EQ(parameters.connectionTimeoutMs, 500);  // no floor for the classic form
    EXPECT_EQ(parameters.keepAliveSeconds, 17);
    EXPECT_EQ(parameters.clientId, "plant-\xC3\xA9");  // UTF-8, as the protocol carries it
    EXPECT_FALSE(state.settingsAsRead.driverAuthentication);
    EXPECT_TRUE(state.settingsAsApplied.tls.caFilePath.empty());
}

TEST(Lifecycle, DocumentOpenAppliesTimeoutFloorKeepAliveAndClientId) {
    struct Case {
        int timeoutStartRx;
        uint16_t expected;
    };
    // Each case pairs the document's start-receive timeout with the connection timeout the driver
    // ends up with: 0 and 500 are raised to 1500, 2000 passes unchanged, and 70000 comes out as
    // 4464, which is 70000 minus 65536.
    for (const Case& c : {Case{0, 1500}, Case{500, 1500}, Case{2000, 2000}, Case{70000, 4464}}) {
        SettingsOptions options;
        options.timeoutStartRxMs = c.timeoutStartRx;
        options.keepAliveSeconds = 25;
        options.clientId = "hmi-7";
        ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0) << c.timeoutStartRx;
        const mqttdrv::ConnectionParameters& parameters =
            mqttdrv::TheDriverState().sessions.Parameters();
        EXPECT_EQ(parameters.connectionTimeoutMs, c.expected) << c.timeoutStartRx;
        EXPECT_EQ(parameters.keepAliveSeconds, 25);
        EXPECT_EQ(parameters.clientId, "hmi-7");
    }
}

TEST(Lifecycle, RejectedDocumentKeepsBindingAndAppliedSettings) {
    SettingsOptions options;
    options.appPath = "/proj";
    options.driverAuthentication = true;
    options.timeoutStartRxMs = 2500;
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    // The load count is taken here because reopening the same settings later must not change it.
    const int loads = hoststandin::LoadCount();

    char16_t version[16] = {};
    int32_t status = 0;
    // A document with an unexpected key is refused with return 0 and status -1, yet the version
    // text is still written.
    EXPECT_EQ(UDrvOpenExt2W(0, u"{\"BaudRate\":1}", version, &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(std::u16string(version), u"" MQTTDRV_VERSION_TEXT);
    const auto& state = mqttdrv::TheDriverState();
    EXPECT_FALSE(state.settingsAsRead.driverAuthentication);  // the default record
    EXPECT_EQ(state.settingsAsApplied.appPath, u"/proj");     // the last good one stays
    EXPECT_EQ(state.sessions.Parameters().connectionTimeoutMs, 2500);
    // Opening the default document after the refusal succeeds and does not raise the load count.
    EXPECT_EQ(OpenWithDocument(SettingsDocument()), 0);
    EXPECT_EQ(hoststandin::LoadCount(), loads);
}

TEST(Lifecycle, NullPointersAreTheEmptyTextAndAreNotWritten) {
    // The classic open treats a null record as empty text and still returns 1; the null output
    // pointers are simply not written.
    EXPECT_EQ(UDrvOpenW(0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(UDrvOpenExt2W(0, nullptr, nullptr, nullptr), 0);  // empty text is not a document
    int32_t status = 0;
    // Once a status pointer is given, the refused empty document shows as -1.
    EXPECT_EQ(UDrvOpenExt2W(0, nullptr, nullptr, &status), 0);
    EXPECT_EQ(status, -1);
}

TEST(Lifecycle, CloseWithoutClientsNeitherLogsNorWaits) {
    ASSERT_EQ(OpenWithDocument(SettingsDocument()), 0);
    // Two closes in a row with no client ever created must return within a second and write no log
    // line.
    const auto start = std::chrono::steady_clock::now();
    UDrvClose();
    UDrvClose();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(hoststandin::LogLines().empty());
}

TEST(Lifecycle, GroupsSurviveCloseAndUnknownGroupReadsNothing) {
    ASSERT_EQ(OpenWithDocument(SettingsDocument()), 0);
    testsupport::AddressList first({u"a", u"b"});
    testsupport::AddressList second({u"c"});
    // Two registrations under group number 5: only the first is kept, as the checks after the
    // close show.
    EXPECT_EQ(UDrvAddGroupW(5, u"first", u"h/", first.Data(), first.Count()), 1);
    EXPECT_EQ(UDrvAddGroupW(5, u"second", u"x/", second.Data(), second.Count()), 1);
    UDrvClose();
    const auto& groups = mqttdrv::TheDriverState().groups;
    ASSERT_EQ(groups.count(5), 1u);
    EXPECT_EQ(groups.at(5).station, u"first");  // the first registration is kept
    EXPECT_EQ(groups.at(5).addresses.size(), 2u);

    int32_t status = 1234;
    // Starting an unknown group returns 1 and leaves the status untouched, and the finish with no
    // records then logs the no-update sentence.
    EXPECT_EQ(UDrvReadGroupStartEx2(99, &status), 1);
    EXPECT_EQ(status, 1234);
    EXPECT_EQ(UDrvReadGroupFinishExtW(nullptr, 0, 0), 1);
    EXPECT_EQ(testsupport::LogLinesUtf8(),
              std::vector<std::string>{
                  "Broker did not send an updated message since last reading command."});
    UDrvRemoveGroup(5);
    // Removing a group number that was never added is accepted and changes nothing.
    UDrvRemoveGroup(12345);
    EXPECT_EQ(groups.count(5), 0u);
}

TEST(Lifecycle, InvalidStationGivesStatusSevenFromEveryStart) {
    ASSERT_EQ(OpenWithDocument(SettingsDocument()), 0);
    testsupport::AddressList items({u"t"});
    int32_t status = 0;
    // A station with an empty part, here ':broker', 'broker:' and the empty text, fails every kind
    // of start with status 7: an ad-hoc read, a registered group and a single write.
    EXPECT_EQ(UDrvReadGroupStartExW(u":broker", u"", items.Data(), items.Count(), &status, 1), 0);
    EXPECT_EQ(status, 7);
    UDrvAddGroupW(1, u"broker:", u"", items.Data(), items.Count());
    status = 0;
    EXPECT_EQ(UDrvReadGroupStartEx2(1, &status), 0);
    EXPECT_EQ(status, 7);
    hoststandin::ItemRecord value;
    value.SetText(u"1");
    status = 0;
    EXPECT_EQ(UDrvWriteItemStartW(u"", u"", u"t", value.Raw(), &status), 0);
    EXPECT_EQ(status, 7);
    // After the refused write, the write finish returns 0 while the group write start and finish
    // both return 1.
    EXPECT_EQ(UDrvWriteItemFinish(0), 0);
    EXPECT_EQ(UDrvWriteGroupStartW(0), 1);
    EXPECT_EQ(UDrvWriteGroupFinish(0), 1);
}

TEST(Lifecycle, TlsStationWithoutCaFileGivesStatusTenWithoutNetwork) {
    const auto record = hoststandin::HostSettingsRecordBuilder().ConnectionTimeoutMs(500).Build();
    int32_t status = 0;
    ASSERT_EQ(UDrvOpenW(0, record.data(), nullptr, &status), 1);
    testsupport::AddressList items({u"t"});
    EXPECT_EQ(
        UDrvReadGroupStartExW(u"SSL://127.0.0.1:1", u"", items.Data(), items.Count(), &status, 1),
        0);
    EXPECT_EQ(status, 10);
    hoststandin::ItemRecord value;
    value.SetText(u"1");
    EXPECT_EQ(UDrvWriteItemStartW(u"ssl://127.0.0.1:1", u"", u"t", value.Raw(), &status), 0);
    EXPECT_EQ(status, 10);
    EXPECT_TRUE(hoststandin::LogLines().empty());
    // The client made for the station goes, and with it the thread of the client library's double
    // on Windows: Wine now and then crashes when a process ends while such a thread still waits.
    UDrvClose();
}

}  // namespace

// Needs a port where nothing listens. The Windows tests bind the client library's double, which
// takes every connect.
#if !defined(_WIN32)
namespace {

// What stays allocated after a close, and after the library is unloaded (a host may unload it
// after closing, and whatever the state still holds is then lost to the host's process).
TEST(Lifecycle, CloseReleasesWhatItDoesNotKeepAndUnloadReleasesTheRest) {
    SettingsOptions options;
    // The client id and folder are long so that their capacity after the release can be told apart
    // from an empty string's inline capacity.
    options.clientId = "a-client-id-longer-than-any-short-string";
    options.appPath = "/a/project/folder/with/a/long/name";
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    mqttdrv::DriverState& state = mqttdrv::TheDriverState();
    testsupport::AddressList items({u"a", u"b"});
    // A port where nothing listens makes the group read fail with status 4, but the client made
    // for it stays in the session table.
    const std::u16string station = W("127.0.0.1:" + std::to_string(testsupport::ClosedPort()));
    UDrvAddGroupW(1, station.c_str(), u"h/", items.Data(), items.Count());
    int32_t status = -99;
    UDrvReadGroupStartEx2(1, &status);
    EXPECT_EQ(status, 4);
    ASSERT_EQ(state.sessions.Table().Size(), 1u) << "the client stays until close";

    // While a client lives the library may still call back: unloading then releases nothing.
    state.ReleaseAtUnload();
    // While that client is present, the release at unload leaves the groups and the client id in
    // place.
    EXPECT_EQ(state.groups.size(), 1u);
    EXPECT_FALSE(state.sessions.Parameters().clientId.empty());

    UDrvClose();
    EXPECT_EQ(state.sessions.Table().Size(), 0u);
    // The close removes every client and frees the read result buffer down to zero capacity.
    EXPECT_EQ(state.readResults.capacity(), 0u);
    // Kept by design: groups, settings, connection values.
    EXPECT_EQ(state.groups.size(), 1u);
    EXPECT_EQ(state.settingsAsApplied.appPath, u"/a/project/folder/with/a/long/name");

    // With no client left, the unload release empties the groups and shrinks each text back to an
    // empty string's capacity.
    state.ReleaseAtUnload();
    EXPECT_TRUE(state.groups.empty());
    const std::u16string emptyText;
    EXPECT_EQ(state.settingsAsApplied.appPath.capacity(), emptyText.capacity());
    EXPECT_EQ(state.settingsAsRead.str1.capacity(), emptyText.capacity());
    EXPECT_EQ(state.sessions.Parameters().clientId.capacity(), std::string().capacity());
}

}  // namespace
#endif
