// What a careless or hostile user can type reaches the driver through its entry points: settings
// documents, stations, headers and addresses, huge payloads. Each gives a clear status, nothing
// crashes, and no stored secret reaches the log.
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

// The default document with one member's value replaced (or added) by raw JSON text.
std::u16string WithMember(const std::string& key, const std::string& rawValue) {
    SettingsOptions options;
    options.extraMembers = ",\"" + key + "\":" + rawValue;
    std::u16string document = SettingsDocument(options);
    return document;
}

std::u16string Replaced(std::u16string text, const std::u16string& from, const std::u16string& to) {
    const std::size_t at = text.find(from);
    if (at != std::u16string::npos) text.replace(at, from.size(), to);
    return text;
}

PublishOptions RetainedQos1() {
    PublishOptions options;
    options.qos = 1;
    options.retain = true;
    return options;
}

std::u16string Units(std::u16string text, char16_t unit) {
    text[text.find(u'@')] = unit;
    return text;
}

TEST(HostileInput, SettingsDocumentsGetAClearStatus) {
    struct Case {
        const char* name;
        std::u16string document;
        int32_t status;  // 0 accepted, -1 rejected
    };
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string deepObjects;
    for (int i = 0; i < 50000; ++i) deepObjects += "{\"a\":";
    deepObjects += "1" + std::string(50000, '}');
    const std::vector<Case> cases = {
        {"100,000 nested arrays under an unknown key", WithMember("Deep", deep), 0},
        {"100,000 nested arrays as the document", W(deep), -1},
        {"50,000 nested objects under an unknown key", WithMember("Nested", deepObjects), 0},
        {"nested arrays as the certificate list",
         Replaced(WithMember("ca_file_path", "\"ca.pem\""), u"}",
                  W(",\"certificates\":" + deep + "}")),
         -1},
        {"10 MB string in an unused key",
         WithMember("Note", "\"" + std::string(10'000'000, 'n') + "\""), 0},
        {"lone low surrogate escape", WithMember("Note", R"("ab\udc00cd")"), -1},
        {"lone high surrogate escape", WithMember("Note", R"("ab\ud800")"), -1},
        {"high surrogate escape then a letter", WithMember("Note", R"("\ud800x")"), -1},
        {"reversed surrogate escapes", WithMember("Note", R"("\udc00\ud800")"), -1},
        {"lone low surrogate unit", Units(WithMember("Note", "\"a@\""), 0xDC00), -1},
        {"lone high surrogate unit", Units(WithMember("Note", "\"a@b\""), 0xD800), -1},
        {"a surrogate pair is fine", WithMember("Note", R"("\ud83d\ude00")"), 0},
        {"number beyond double", WithMember("Extra", "1e400"), -1},
        {"keep-alive beyond 32 bits",
         Replaced(SettingsDocument(), u"\"Long1\":60", u"\"Long1\":2147483648"), -1},
        {"keep-alive far below 32 bits",
         Replaced(SettingsDocument(), u"\"Long1\":60", u"\"Long1\":-1e300"), -1},
        {"byte order mark", u"\uFEFF" + SettingsDocument(), -1},
        {"zero unit inside", SettingsDocument().insert(1, 1, u'\0'), -1},
        {"empty text", u"", -1},
        {"only white space", u" \t\r\n", -1},
        {"truncated", SettingsDocument().substr(0, 40), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UDrvChar version[16] = {};
        int32_t status = -99;
        const int32_t opened = UDrvOpenExt2W(0, c.document.c_str(), version, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(opened, c.status == 0 ? 1 : 0);
        EXPECT_EQ(std::u16string(version), u"1.5.0");
    }
    // Whatever came before, a good document still opens.
    EXPECT_EQ(OpenWithDocument(SettingsDocument()), 0);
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
        // Host "ssl", port "//": the client library refuses the address before any traffic.
        {"scheme only", u"ssl://", 5},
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
