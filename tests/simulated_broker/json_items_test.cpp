// JSON items against the functional double's in-memory broker (so on Windows too): fields of one
// topic's object read from one parse per message, missing fields and broken payloads told once
// and read as nothing received, and writes that send the named field alone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "double_setup.h"
#include "driver_fixture.h"
#include "functional_double.h"
#include "host_standin.h"
#include "mqtt/json_payload.h"
#include "support/test_files.h"

namespace {

using testsupport::AddressList;
using testsupport::CountLogLines;
using testsupport::ReadCycle;

constexpr uint16_t kGood = 0xC0;
constexpr uint16_t kUncertain = 0x40;
// kBroker and kStation name the same broker: the double's API takes narrow text and the driver's
// calls take UTF-16 text.
const char* const kBroker = "127.0.0.1:1883";
const std::u16string kStation = u"127.0.0.1:1883";

// Each test starts from a fresh double with no broker state and a driver opened with default
// settings; TearDown closes the driver so the next SetUp opens it again.
class JsonItemsWithDouble : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseFreshFunctionalDouble();
        ASSERT_EQ(testsupport::OpenWithDocument(testsupport::SettingsDocument()), 0);
    }
    void TearDown() override { UDrvClose(); }

    // Publishes as another client once the driver's subscription is there, and waits until the
    // driver has the message.
    static void Publish(const std::string& topic, const std::string& payload) {
        // Waits up to 10 s for the driver's subscription; publishing earlier would reach no
        // subscriber and the check on 1 would fail.
        ASSERT_TRUE(testsupport::PollUntil(
            [&] { return PahoDouble_Subscribers(kBroker, topic.c_str()) == 1; },
            std::chrono::seconds(10)));
        // A failing ASSERT here returns from Publish only, and the test itself goes on.
        ASSERT_EQ(PahoDouble_Publish(kBroker, topic.c_str(), payload.data(),
                                     static_cast<int>(payload.size()), 1, 0),
                  1);
        // WaitIdle lets the double's thread finish delivering, so the next read already has the
        // message.
        ASSERT_TRUE(PahoDouble_WaitIdle(10000));
    }

    static std::string LastPublished(const std::string& topic) {
        char payload[256] = {};
        const int length = PahoDouble_LastPublished(kBroker, topic.c_str(), payload, sizeof payload,
                                                    nullptr, nullptr);
        return length < 0 ? "<none>" : std::string(payload, static_cast<std::size_t>(length));
    }

    // Result and status of a write to plant/<address>: the status when accepted, -100 - status
    // when refused.
    static int32_t Write(const std::u16string& address, const std::u16string& value) {
        hoststandin::ItemRecord record;
        record.SetText(value);
        int32_t status = -1;
        const int32_t result = UDrvWriteItemStartW(kStation.c_str(), u"plant/", address.c_str(),
                                                   record.Raw(), &status);
        if (result == 1) PahoDouble_WaitIdle(10000);
        return result == 1 ? status : -100 - status;
    }
};

TEST_F(JsonItemsWithDouble, ItemsOfOneTopicShareOneParsePerMessage) {
    // Five items on one topic: dotted and slash path spellings, a boolean, an array, and a
    // bracketed member giving a whole object.
    const std::vector<std::u16string> addresses = {u"meter|JSON$.power.value",
                                                   u"meter|JSON/power/unit", u"meter|JSON$.ok",
                                                   u"meter|JSON$.phases", u"meter|JSON$['power']"};
    AddressList items(addresses);
    hoststandin::ItemRecordArray records(addresses.size());
    // The first read only subscribes; nothing has arrived yet, so the first item reads as
    // uncertain.
    ASSERT_EQ(ReadCycle(kStation, u"plant/", items, records).status, 0);  // subscribes
    EXPECT_EQ(records.Quality(0), kUncertain);
    // One subscriber for the topic shows that all five items share a single subscription.
    ASSERT_TRUE(
        testsupport::PollUntil([] { return PahoDouble_Subscribers(kBroker, "plant/meter") == 1; },
                               std::chrono::seconds(10)));  // once for five items

    Publish("plant/meter",
            R"({"power": {"value": 21.50, "unit": "kW"}, "ok": true, "phases": [230.1, 229.8]})");
    // The baseline is taken after the message has arrived but before any read of it, so the one
    // parse falls inside the count.
    const uint64_t parsesBefore = mqttdrv::JsonParseCount();
    // Read by the call that names the items and by a group of the same items, twice each.
    UDrvAddGroupW(7, kStation.c_str(), u"plant/", items.Data(), items.Count());
    hoststandin::ItemRecordArray grouped(addresses.size());
    // Two plain reads and two group reads of all five items must together parse the message only
    // once.
    for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_EQ(ReadCycle(kStation, u"plant/", items, records).status, 0);
        int32_t status = -1;
        ASSERT_EQ(UDrvReadGroupStartEx2(7, &status), 1);
        UDrvReadGroupFinishExtW(grouped.Raw(), 0, items.Count());
    }
    EXPECT_EQ(mqttdrv::JsonParseCount() - parsesBefore, 1u);
    // Numbers keep the text they were sent with ("21.50" stays as is), true reads as "1", and
    // arrays and objects come back as compact JSON with no spaces.
    const std::vector<std::u16string> expected = {u"21.50", u"kW", u"1", u"[230.1,229.8]",
                                                  u"{\"value\":21.50,\"unit\":\"kW\"}"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records.Quality(i), kGood);
        EXPECT_EQ(records.Text(i), expected[i]);
        EXPECT_EQ(grouped.Quality(i), kGood);
        EXPECT_EQ(grouped.Text(i), expected[i]);
    }

    // The next message is parsed once more, at the first read after it.
    Publish("plant/meter", R"({"power": {"value": 22, "unit": "kW"}, "ok": false})");
    EXPECT_EQ(mqttdrv::JsonParseCount() - parsesBefore, 1u);
    ASSERT_EQ(ReadCycle(kStation, u"plant/", items, records).status, 0);
    ASSERT_EQ(ReadCycle(kStation, u"plant/", items, records).status, 0);
    EXPECT_EQ(mqttdrv::JsonParseCount() - parsesBefore, 2u);
    EXPECT_EQ(records.Text(0), u"22");
    EXPECT_EQ(records.Text(2), u"0");
    // The new message has no phases field, so that item reads as nothing received.
    EXPECT_EQ(records.Quality(3), kUncertain);  // phases are gone
    UDrvRemoveGroup(7);
}

TEST_F(JsonItemsWithDouble, MissingFieldsAndBrokenPayloadsReadAsNothingReceivedToldOnce) {
    hoststandin::ScriptedTaskInterface task;
    task.SetValue(0, 1, u"host's own", 0x01D0000012345678ULL);
    UDrvSetDriverTaskInterface(&task);
    AddressList items({u"meter|JSON$.power", u"meter|JSON$.gone"});
    hoststandin::ItemRecordArray records(2);
    ASSERT_EQ(ReadCycle(kStation, u"plant/", items, records).status, 0);
    const std::string noField = "Topic plant/meter: no field $.gone in the payload";
    const std::string notJson =
        "Topic plant/meter: the payload is not JSON (invalid value at byte 0)";

    Publish("plant/meter", R"({"power": 5})");
    for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_EQ(ReadCycle(kStation, u"plant/", items, records).status, 0);
        EXPECT_EQ(records.Quality(0), kGood);
        EXPECT_EQ(records.Text(0), u"5");
        EXPECT_EQ(records.Quality(1), kUncertain);
        EXPECT_EQ(records.Text(1), u"host's own");
    }
    EXPECT_EQ(CountLogLines(noField), 1);

    Publish("plant/meter", "oops");
    for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_EQ(ReadCycle(kStation, u"plant/", items, records).status, 0);
        EXPECT_EQ(records.Quality(0), kUncertain);
        EXPECT_EQ(records.Quality(1), kUncertain);
    }
    // Two cycles with two items would make four if each read logged; the count of 2 is one per
    // item.
    EXPECT_EQ(CountLogLines(notJson), 2);  // one per item

    Publish("plant/meter", R"({"power": 6, "gone": "back"})");
    ASSERT_EQ(ReadCycle(kStation, u"plant/", items, records).status, 0);
    EXPECT_EQ(records.Quality(0), kGood);
    EXPECT_EQ(records.Text(1), u"back");

    // Gone again after it was read: told again. A null field is no field.
    Publish("plant/meter", R"({"power": null})");
    // A null value counts as missing, so power reads as uncertain and logs its first no-field
    // line.
    ASSERT_EQ(ReadCycle(kStation, u"plant/", items, records).status, 0);
    EXPECT_EQ(records.Quality(0), kUncertain);
    EXPECT_EQ(records.Quality(1), kUncertain);
    EXPECT_EQ(CountLogLines(noField), 2);
    EXPECT_EQ(CountLogLines("Topic plant/meter: no field $.power in the payload"), 1);
    UDrvSetDriverTaskInterface(nullptr);
}

TEST_F(JsonItemsWithDouble, WritesSendTheNamedFieldAlone) {
    // The write sends an object holding only the named field; "21.5" is sent as a JSON number, not
    // a string.
    EXPECT_EQ(Write(u"cmd|JSON$.setpoint", u"21.5"), 0);
    EXPECT_EQ(LastPublished("plant/cmd"), R"({"setpoint":21.5})");
    // Nested path parts build nested objects, and quotes in the value are escaped.
    EXPECT_EQ(Write(u"cmd|JSON$.mode.name", u"auto \"night\""), 0);
    EXPECT_EQ(LastPublished("plant/cmd"), R"({"mode":{"name":"auto \"night\""}})");
    // In the slash form, ~1 stands for "/" as in JSON Pointer, so the member name is "x/y".
    EXPECT_EQ(Write(u"cmd|JSON/x~1y", u"-3"), 0);
    EXPECT_EQ(LastPublished("plant/cmd"), R"({"x/y":-3})");
    // The path $ alone sends the whole value; "12,50 €" is not a number, so it goes out as a JSON
    // string in UTF-8.
    EXPECT_EQ(Write(u"price|JSON$", u"12,50 \u20AC"), 0);
    EXPECT_EQ(LastPublished("plant/price"), "\"12,50 \xE2\x82\xAC\"");

    const std::string indexLine =
        "Value not sent: the JSON path $.phases[2] holds an array index; a write builds objects "
        "only. Topic: plant/cmd";
    // An array index cannot be built by a write, so the write is refused with status 2; refusing
    // the same item again does not log it again.
    EXPECT_EQ(Write(u"cmd|JSON$.phases[2]", u"1"), -102);
    EXPECT_EQ(Write(u"cmd|JSON$.phases[2]", u"1"), -102);
    EXPECT_EQ(CountLogLines(indexLine), 1);  // once while the same item keeps being refused
    // A malformed path is refused with the same status but logs a line of its own.
    EXPECT_EQ(Write(u"cmd|JSON$['a", u"1"), -102);
    EXPECT_EQ(CountLogLines("Value not sent: the JSON path $['a is not valid. Topic: plant/cmd"),
              1);
    EXPECT_EQ(UDrvWriteItemFinish(0), 0);
    EXPECT_EQ(LastPublished("plant/cmd"), R"({"x/y":-3})");
}

}  // namespace
