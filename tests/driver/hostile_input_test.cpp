// What a careless or hostile user can type reaches the driver through its entry points: stations,
// headers and addresses, huge payloads. Each gives a clear status, nothing crashes, and no stored
// secret reaches the log. Settings documents are in hostile_settings_test.cpp, which needs no
// broker and runs on Windows too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "credentials_tool.h"
#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt_clients.h"
#include "wide_text.h"

namespace {

using namespace testsupport;

PublishOptions RetainedQos1() {
    PublishOptions options;
    options.qos = 1;
    options.retain = true;
    return options;
}

TEST(HostileInput, StationsTheDriverCannotUseGetAClearStatus) {
    ASSERT_EQ(OpenWithDocument(SettingsDocument()), 0);
    std::u16string manyFields;
    for (int i = 0; i < 50000; ++i) manyFields += u"a:";
    struct Case {
        const char* name;
        std::u16string station;
        int32_t status;
    };
    const std::vector<Case> stations = {
        {"empty", u"", 7},
        {"only separators", u":::", 7},
        {"five fields", u"127.0.0.1:1883:1:R:x", 7},
        {"empty host", u":1883", 7},
        {"100,000 characters of fields", manyFields, 7},
        {"a character beyond U+00FF", u"127.0.0.\u0131:1883", 7},
        {"an unpaired surrogate", u"127.0.0.1\xD800:1883", 7},
        // Once host "ssl" with port "//"; the ports and schemes the library would have read
        // otherwise, sending the credentials to another port.
        {"scheme only", u"ssl://", 7},
        {"port beyond 65535", u"127.0.0.1:70000", 7},
        {"port that is no number", u"127.0.0.1:abc", 7},
        {"WebSocket scheme", u"ws://127.0.0.1:80", 7},
    };
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    for (const Case& c : stations) {
        SCOPED_TRACE(c.name);
        const std::u16string& station = c.station;
        const ReadOutcome read = ReadCycle(station, u"a/", items, records);
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.status, c.status);
        hoststandin::ItemRecord value;
        value.SetText(u"1");
        int32_t status = -99;
        EXPECT_EQ(UDrvWriteItemStartW(station.c_str(), u"a/", u"t", value.Raw(), &status), 0);
        EXPECT_EQ(status, c.status);
    }
}

TEST(HostileInput, HeadersAndAddressesAreValidatedAndRefusedPerItem) {
    // Validation: wildcards are refused, anything else is written back no longer than typed.
    const std::u16string longText(100000, u'x');
    const std::vector<std::pair<std::u16string, bool>> texts = {
        {u"plant/#", false},  {u"+/temp", false}, {u"a\u0001b", true},
        {u"tab\there", true}, {longText, true},   {std::u16string(1, char16_t{0xD800}), true},
        {u"temp|hex", true},  {u"|HEX", true},    {u"", true},
    };
    for (const auto& [text, valid] : texts) {
        SCOPED_TRACE(hoststandin::ToUtf8(text.substr(0, 20)));
        std::u16string buffer = text;
        buffer.push_back(0);
        buffer.append(8, u'\xBEEF');  // guard units the driver must not touch
        const int32_t verdict = UDrvValidAddressExW(buffer.data());
        EXPECT_EQ(verdict == 0, valid);
        EXPECT_EQ(buffer.substr(text.size() + 1), std::u16string(8, u'\xBEEF'));
        EXPECT_LE(std::u16string(buffer.c_str()).size(), text.size());
    }

    // Reading: a topic the protocol cannot carry is refused for its item alone (status 3), and
    // the good item of the same read still gets its value.
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning());
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "h/good", "42", RetainedQos1()));
    ASSERT_EQ(OpenWithDocument(SettingsDocument()), 0);
    const std::u16string station = W(broker.Station());
    const std::vector<std::u16string> bad = {
        std::u16string(70000, u'x'),  // beyond the 65,535 bytes of a topic
        u"control\u0001char",
        char16_t{0xDC00} + std::u16string(u"lone"),
    };
    for (const std::u16string& address : bad) {
        SCOPED_TRACE(hoststandin::ToUtf8(address.substr(0, 20)));
        AddressList items({u"good", address});
        hoststandin::ItemRecordArray records(2);
        EXPECT_EQ(ReadCycle(station, u"h/", items, records).status, 3);
        hoststandin::ItemRecord value;
        value.SetText(u"1");
        int32_t status = -99;
        EXPECT_EQ(
            UDrvWriteItemStartW(station.c_str(), u"h/", address.c_str(), value.Raw(), &status), 0);
        EXPECT_EQ(status, 2);
    }
    AddressList good({u"good"});
    hoststandin::ItemRecordArray records(1);
    EXPECT_TRUE(ReadUntilGood(station, u"h/", good, records, 0));
    EXPECT_EQ(records.Text(0), u"42");
    EXPECT_EQ(CountLogLines("MQTT Connection lost."), 0) << "no bad item cost the connection";
}

TEST(HostileInput, OneMebibytePayloadsBothWays) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning());
    ASSERT_EQ(OpenWithDocument(SettingsDocument()), 0);
    const std::u16string station = W(broker.Station());
    const std::string big(1 << 20, 'p');
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "big/plain", big, RetainedQos1()));
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "big/raw", big, RetainedQos1()));

    AddressList items({u"plain", u"raw|HEX"});
    hoststandin::ItemRecordArray records(2);
    ASSERT_TRUE(ReadUntilGood(station, u"big/", items, records, 1));
    ASSERT_EQ(records.Quality(0), 0xC0);
    // The host's item text holds 1024 characters: the value is cut there, never overrun.
    EXPECT_EQ(records.Text(0), std::u16string(1024, u'p'));
    EXPECT_EQ(records.Text(1).size(), 1024u);
    EXPECT_EQ(records.Text(1).substr(0, 4), u"7070");

    // A write takes what the host's item text gives: a huge value arrives cut, not overrun.
    SubscribeOptions lengthOnly;
    lengthOnly.format = "%l";
    MosquittoSubscriber subscriber(broker, "big/out", lengthOnly);
    ASSERT_TRUE(subscriber.IsSubscribed());
    hoststandin::ItemRecord value;
    value.SetText(std::u16string(1 << 20, u'w'));
    int32_t status = -99;
    ASSERT_EQ(UDrvWriteItemStartW(station.c_str(), u"big/", u"out", value.Raw(), &status), 1);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(subscriber.WaitForLines(1, std::chrono::seconds(10)));
    EXPECT_EQ(subscriber.Lines().front(), "1024");
}

TEST(HostileInput, StoredSecretsNeverReachTheLog) {
    TempDirectory home("mqttdrv-hostile-home");
    TempDirectory project("mqttdrv-hostile-project");
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.Path() + "/data").c_str(), 1);
    BrokerOptions options;
    options.requirePassword = true;
    options.users = {{"plant-user-7f3a", "pw-SECRET-9c1e"}};
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.IsRunning());
    const std::vector<std::string> stations = {broker.Station(), broker.Station() + ":2"};
    for (const std::string& station : stations) {
        // The second station's password is wrong: the broker refuses it.
        const ToolRun run = RunCredentialsTool(
            {"set", "--project", project.Path(), "--station", station, "--user", "plant-user-7f3a"},
            station == stations[0] ? "pw-SECRET-9c1e\n" : "pw-SECRET-wrong\n");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    SettingsOptions settings;
    settings.appPath = project.Path();
    settings.driverAuthentication = true;
    settings.timeoutStartRxMs = 2000;
    ASSERT_EQ(OpenWithDocument(SettingsDocument(settings)), 0);

    for (const std::string& station : stations) {
        AddressList items({u"s/ok", u"s/#", std::u16string(70000, u'y')});
        UDrvAddGroupW(1, W(station).c_str(), u"", items.Data(), items.Count());
        int32_t status = -99;
        UDrvReadGroupStartEx2(1, &status);
        hoststandin::ItemRecordArray records(3);
        UDrvReadGroupFinishExtW(records.Raw(), 0, 3);
        UDrvRemoveGroup(1);
        UDrvClose();
    }
    const std::vector<std::string> lines = LogLinesUtf8();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        EXPECT_EQ(line.find("plant-user-7f3a"), std::string::npos) << line;
    }
}

}  // namespace
