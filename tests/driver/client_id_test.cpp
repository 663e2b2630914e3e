// A client identifier longer than MQTT carries is refused at connect, before any network traffic,
// with status 5 and a line that says why (never the identifier itself).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "wide_text.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

// A refused identifier logs this line once for the read and once for the write, so a refused case
// counts two.
constexpr char kTooLongLine[] =
    "Error. The client identifier is longer than the 65535 bytes MQTT allows; not connecting.";

// Reserves the whole size first. Used to build the identifiers made of a multi-byte character.
std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(ClientId, LongerThanTheProtocolCarriesIsRefusedAtConnect) {
    struct Case {
        const char* name;
        std::string clientId;  // UTF-8 as it goes into the JSON document
        bool refused;
    };
    // The limit counts UTF-8 bytes, not characters. A euro sign is three bytes, so 21,845 of them
    // make 65,535 bytes, exactly the limit, and 21,846 make 65,538.
    const std::vector<Case> cases = {
        {"10 MB", std::string(10'000'000, 'x'), true},
        {"one byte over", std::string(65536, 'x'), true},
        {"21,846 euro signs: 65,538 bytes of UTF-8", Repeat("\xE2\x82\xAC", 21846), true},
        {"the limit itself", std::string(65535, 'x'), false},
        {"21,845 euro signs: 65,535 bytes", Repeat("\xE2\x82\xAC", 21845), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared for each case, so the line counts below see only that case.
        hoststandin::ClearLog();
        SettingsOptions options;
        options.clientId = c.clientId;
        options.timeoutStartRxMs = 1500;
        ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);

        // A port nobody listens on: an identifier let through fails there (status 4).
        const std::u16string station = W("127.0.0.1:" + std::to_string(ClosedPort()));
        AddressList items({u"t"});
        hoststandin::ItemRecordArray records(1);
        // Timing the read shows that a refusal comes back well before the 1500 ms start time-out
        // could run out.
        const auto start = Clock::now();
        const ReadOutcome read = ReadCycle(station, u"a/", items, records);
        const auto elapsed = Clock::now() - start;
        int32_t writeStatus = -99;
        hoststandin::ItemRecord value;
        value.SetText(u"1");
        const int32_t written =
            UDrvWriteItemStartW(station.c_str(), u"a/", u"t", value.Raw(), &writeStatus);

        // A refused identifier gives result 0 and status 5 on both the read and the write. One let
        // through reaches the closed port and fails with status 4.
        if (c.refused) {
            EXPECT_EQ(read.result, 0);
            EXPECT_EQ(read.status, 5);
            EXPECT_EQ(written, 0);
            EXPECT_EQ(writeStatus, 5);
            EXPECT_LT(elapsed, std::chrono::milliseconds(500)) << "refused before any wait";
            EXPECT_EQ(CountLogLines(kTooLongLine), 2);
        } else {
            EXPECT_EQ(read.status, 4);
            EXPECT_EQ(CountLogLines(kTooLongLine), 0);
        }
        for (const std::string& line : LogLinesUtf8()) {
            // Every identifier here is at least 65,535 bytes, so a line under 200 bytes cannot
            // hold one.
            EXPECT_LT(line.size(), 200u) << "no identifier in the log";
        }
        // Each case ends with a close, so the next case opens afresh.
        UDrvClose();
    }
}

TEST(ClientId, ConnectionMadeBeforeTheIdentifierGrewKeepsWorking) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning());
    SettingsOptions options;
    options.clientId = "short-id";
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    const std::u16string station = W(broker.Station());
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    ASSERT_EQ(ReadCycle(station, u"a/", items, records).status, 0);

    // Opening again with a 70,000-byte identifier leaves the connection already made to the
    // broker, so a read over it still returns status 0.
    options.clientId = std::string(70000, 'y');
    ASSERT_EQ(OpenWithDocument(SettingsDocument(options)), 0);
    EXPECT_EQ(ReadCycle(station, u"a/", items, records).status, 0);
    // A broker not yet connected needs a new client, which the identifier cannot name.
    const std::u16string other = W("127.0.0.1:" + std::to_string(ClosedPort()));
    EXPECT_EQ(ReadCycle(other, u"a/", items, records).status, 5);
}

}  // namespace
