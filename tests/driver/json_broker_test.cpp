// JSON items end to end against mosquitto: a device's object published with mosquitto_pub read
// as three tags, and a setpoint written as a document a real subscriber sees.
#include <gtest/gtest.h>

#include <chrono>

#include "driver_fixture.h"
#include "driver_with_broker.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt_clients.h"
#include "wide_text.h"

namespace {

using namespace testsupport;
using namespace std::chrono_literals;

// Quality the host records carry once an item has read a message from the broker.
constexpr uint16_t kGood = 0xC0;

using JsonBrokerTest = DriverWithBrokerTest;

TEST_F(JsonBrokerTest, ThreeFieldsOfAPublishedObjectReadGood) {
    // The three address forms, a dotted path, bracketed keys and a slash path, each pick one field
    // out of the same published object.
    AddressList items(
        {u"meter|JSON$.power.value", u"meter|JSON$['status']['ok']", u"meter|JSON/name"});
    hoststandin::ItemRecordArray records(3);
    // The first read cycle subscribes the topic, and publishing only after the broker shows that
    // subscription keeps the message from going out with nobody listening.
    ASSERT_EQ(ReadCycle(station_, u"line1/", items, records).status, 0);
    ASSERT_TRUE(WaitForSubscription(broker_, "line1/meter"));
    PublishOptions options;
    options.qos = 1;
    ASSERT_TRUE(RunMosquittoPub(
        broker_.Endpoint(), "line1/meter",
        R"({"power": {"value": 21.50, "unit": "kW"}, "status": {"ok": true}, "name": "Zähler 1"})",
        options));
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(ReadUntilGood(station_, u"line1/", items, records, i));
    }
    EXPECT_EQ(records.Text(0), u"21.50");
    // A JSON true reads as the text 1.
    EXPECT_EQ(records.Text(1), u"1");
    EXPECT_EQ(records.Text(2), u"Z\u00e4hler 1");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(records.Quality(i), kGood);
}

TEST_F(JsonBrokerTest, WrittenSetpointsArriveAsDocumentsOfTheFieldAlone) {
    SubscribeOptions options;
    // Each printed line is the topic, a space and the payload, which is how the expected lines
    // below are spelled.
    options.format = "%t %p";
    MosquittoSubscriber subscriber(broker_, "line1/#", options);
    ASSERT_TRUE(subscriber.IsSubscribed());
    const std::vector<std::pair<std::u16string, std::u16string>> writes = {
        {u"hvac|JSON$.setpoint", u"21.5"},
        {u"hvac|JSON/mode/name", u"Nacht \u00e9co"},
        {u"hvac|JSON$['fan.speed']", u"3"},
    };
    for (const auto& [address, value] : writes) {
        hoststandin::ItemRecord record;
        record.SetText(value);
        int32_t status = -1;
        EXPECT_EQ(UDrvWriteItemStartW(station_.c_str(), u"line1/", address.c_str(), record.Raw(),
                                      &status),
                  1);
        EXPECT_EQ(status, 0);
    }
    ASSERT_TRUE(subscriber.WaitForLines(3, 10s)) << subscriber.Output();
    const auto lines = subscriber.Lines();
    // Each write publishes a document holding only the written field: 21.5 stays a number, a slash
    // path nests objects, and a bracketed key containing a dot stays one key.
    EXPECT_EQ(lines[0], R"(line1/hvac {"setpoint":21.5})");
    EXPECT_EQ(lines[1],
              "line1/hvac {\"mode\":{\"name\":\"Nacht \xC3\xA9"
              "co\"}}");
    EXPECT_EQ(lines[2], R"(line1/hvac {"fan.speed":3})");
}

}  // namespace
