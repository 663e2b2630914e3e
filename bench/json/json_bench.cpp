// mqtt_json_bench: a read cycle of 10,000 JSON items (10 fields of each of 1,000 topics) against
// one of 10,000 |UTF8 items (one value on each of 10,000 topics), every topic changed since the
// last read, in one run; the per-item ratio, the parses per message and the memory a JSON topic
// keeps for its parsed document.
//
//   mqtt_json_bench [--cycles N]
//
// Messages are put into the driver's topic cache directly, as the client library's callback
// does, so that only the read cycle is timed. Figures move between runs on a shared machine; read
// the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "driver/driver_state.h"
#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt/json_payload.h"
#include "mqtt_driver/udrv.h"
#include "wide_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both sides read this many items per cycle, which makes their per-item times comparable.
constexpr std::size_t kItems = 10000;
constexpr std::size_t kJsonTopics = 1000;
// 10 fields per JSON topic.
constexpr std::size_t kFields = kItems / kJsonTopics;
constexpr int32_t kJsonGroup = 1;
constexpr int32_t kUtf8Group = 2;

// One group of the benchmark: its group number, the cache topic names Deliver stores under, and
// the item addresses registered with the driver.
struct Side {
    int32_t group = 0;
    std::vector<std::string> topics;  // as the cache knows them
    // These leave out the prefix that Run passes as the group's header.
    std::vector<std::u16string> addresses;
};

// Lists 1,000 topics and, topic by topic, 10 field addresses each, 10,000 in all; for example
// m3|JSON$.f7 is field f7 of topic m3.
Side JsonSide() {
    Side side;
    side.group = kJsonGroup;
    for (std::size_t t = 0; t < kJsonTopics; ++t) {
        side.topics.push_back("bench/json/m" + std::to_string(t));
        for (std::size_t f = 0; f < kFields; ++f) {
            side.addresses.push_back(u"m" + testsupport::W(std::to_string(t)) + u"|JSON$.f" +
                                     testsupport::W(std::to_string(f)));
        }
    }
    return side;
}

// One |UTF8 address per topic, 10,000 topics, so each message feeds exactly one item.
Side Utf8Side() {
    Side side;
    side.group = kUtf8Group;
    for (std::size_t t = 0; t < kItems; ++t) {
        side.topics.push_back("bench/utf8/v" + std::to_string(t));
        side.addresses.push_back(u"v" + testsupport::W(std::to_string(t)) + u"|UTF8");
    }
    return side;
}

// A device's object: numbers as they come, a string and a flag.
std::string JsonPayload(std::size_t topic, int cycle) {
    // With kFields at 10, fields f0 to f7 are numbers, f8 a string and f9 a flag. Topic 3 in cycle
    // 5 gives f0 "23.5", f8 "state 5" and f9 false.
    std::string payload = "{";
    for (std::size_t f = 0; f < kFields; ++f) {
        if (f > 0) payload += ", ";
        payload += "\"f" + std::to_string(f) + "\": ";
        if (f == kFields - 1) {
            payload += cycle % 2 == 0 ? "true" : "false";
        } else if (f == kFields - 2) {
            payload += "\"state " + std::to_string(cycle) + "\"";
        } else {
            // Every value depends on the cycle, so each delivery differs from the previous one and
            // must be parsed again.
            payload += std::to_string(20 + (topic + f) % 10) + "." + std::to_string(cycle % 100);
        }
    }
    return payload + "}";
}

std::string Utf8Payload(std::size_t topic, int cycle) {
    // The same number format as the JSON fields: topic 13 in cycle 105 gives "23.5".
    return std::to_string(20 + topic % 10) + "." + std::to_string(cycle % 100);
}

// For an even count this takes the upper of the two middle values: with 20 samples, the 11th
// smallest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::string Format(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Drives both groups on one driver session. Register must run first, because Deliver needs the
// client that its read start connected.
class Bench {
  public:
    // uri_ keeps the station as UTF-8 for the session table, and station_ keeps it as UTF-16 for
    // UDrvAddGroupW.
    Bench(testsupport::MosquittoBroker& broker)
        : uri_(broker.Station()), station_(testsupport::W(broker.Station())) {}

    // The untimed first read start connects and subscribes. The result is true only when that call
    // returns 1 and sets status 0.
    bool Register(const Side& side, const std::u16string& header) {
        testsupport::AddressList list(side.addresses);
        UDrvAddGroupW(side.group, station_.c_str(), header.c_str(), list.Data(), list.Count());
        int32_t status = -1;
        return UDrvReadGroupStartEx2(side.group, &status) == 1 && status == 0;  // subscribes
    }

    // Every topic of the side gets a new message, as the library's callback stores it.
    bool Deliver(const Side& side, int cycle, bool json) {
        // Writes straight into the session table, bypassing the broker, so that the timed cycle
        // has no network wait.
        auto& table = mqttdrv::TheDriverState().sessions.Table();
        MQTTAsync client = table.FindClient(uri_);
        // No client for this station means Register did not get a session up.
        if (client == nullptr) return false;
        for (std::size_t t = 0; t < side.topics.size(); ++t) {
            std::string payload = json ? JsonPayload(t, cycle) : Utf8Payload(t, cycle);
            // Stops at the first topic the table refuses; later topics then keep their old
            // message.
            if (!table.StoreMessage(client, side.topics[t], std::move(payload))) return false;
        }
        return true;
    }

    // Times one read start plus its finish, which is what a host's read cycle costs.
    double Cycle(const Side& side, hoststandin::ItemRecordArray& records) {
        int32_t status = -1;
        const auto begin = Clock::now();
        UDrvReadGroupStartEx2(side.group, &status);
        // Fills records from index 0 with one record per address, so `records` must be at least as
        // long as the side's address list.
        UDrvReadGroupFinishExtW(records.Raw(), 0, static_cast<int32_t>(side.addresses.size()));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        // Runs after the time is taken, so clearing the log is not timed but the log still cannot
        // grow over the run.
        hoststandin::ClearLog();
        return ms;
    }

    std::size_t Good(hoststandin::ItemRecordArray& records) const {
        std::size_t good = 0;
        // Counts only records whose quality is exactly 0xC0, the 192 that Run reports.
        for (std::size_t i = 0; i < records.Size(); ++i) good += records.Quality(i) == 0xC0;
        return good;
    }

    // Bytes the parsed documents of the side's topics hold, and their payloads' bytes.
    std::pair<std::size_t, std::size_t> Memory(const Side& side) const {
        // parsed counts what the driver keeps beyond the raw payload; payload counts the payload
        // bytes themselves.
        std::size_t parsed = 0;
        std::size_t payload = 0;
        for (const std::string& topic : side.topics) {
            const auto value = mqttdrv::TheDriverState().sessions.Table().ReadTopic(uri_, topic);
            // Topics missing from the cache add nothing to either sum.
            if (!value) continue;
            payload += value->payload.size();
            // A topic without a parsed document adds its payload bytes only.
            if (value->json) parsed += value->json->MemoryBytes();
        }
        return {parsed, payload};
    }

  private:
    std::string uri_;
    std::u16string station_;
};

// The broker must run before the driver opens, and both groups must be subscribed before any
// delivery. The exit code is 1 if any record was not at quality 192, or if the repeat read parsed
// anything.
int Run(int cycles) {
    testsupport::MosquittoBroker broker;
    if (!broker.IsRunning()) {
        std::cerr << "mosquitto did not start: " << broker.StartError() << "\n";
        return 1;
    }
    // Default settings, since only the station and topics matter here.
    if (testsupport::OpenWithDocument(testsupport::SettingsDocument()) != 0) {
        std::cerr << "the driver did not open\n";
        return 1;
    }
    const Side json = JsonSide();
    const Side utf8 = Utf8Side();
    Bench bench(broker);
    if (!bench.Register(json, u"bench/json/") || !bench.Register(utf8, u"bench/utf8/")) {
        std::cerr << "subscribing failed\n";
        return 1;
    }
    // One record array serves both sides, which works because each has exactly kItems addresses.
    hoststandin::ItemRecordArray records(kItems);
    std::vector<double> jsonMs;
    std::vector<double> utf8Ms;
    uint64_t parses = 0;
    // Also counts records from the warm-up cycle, because a bad record there is a failure too.
    std::size_t notGood = 0;
    // Alternating, so that both sides see the same machine; the first cycle of each warms up.
    for (int cycle = 0; cycle <= cycles; ++cycle) {
        if (!bench.Deliver(json, cycle, true) || !bench.Deliver(utf8, cycle, false)) {
            std::cerr << "delivering failed\n";
            return 1;
        }
        // Counting brackets the JSON cycle alone, so that the UTF8 cycle and delivery add no
        // parses.
        const uint64_t before = mqttdrv::JsonParseCount();
        const double jsonCycle = bench.Cycle(json, records);
        // Cycle 0 warms up and is left out of both the parse count and the timings.
        if (cycle > 0) parses += mqttdrv::JsonParseCount() - before;
        notGood += kItems - bench.Good(records);
        const double utf8Cycle = bench.Cycle(utf8, records);
        notGood += kItems - bench.Good(records);
        // The warm-up cycle is still delivered and read, so the cache is full before the first
        // timed cycle.
        if (cycle == 0) continue;
        jsonMs.push_back(jsonCycle);
        utf8Ms.push_back(utf8Cycle);
    }
    // A read with nothing new parses nothing.
    const uint64_t beforeRepeat = mqttdrv::JsonParseCount();
    // No Deliver since the last cycle, so every JSON topic is unchanged; repeatParses is expected
    // to be 0.
    const double repeatMs = bench.Cycle(json, records);
    const uint64_t repeatParses = mqttdrv::JsonParseCount() - beforeRepeat;
    // Read before UDrvClose, while the session table still holds the topics.
    const auto [parsedBytes, payloadBytes] = bench.Memory(json);
    UDrvClose();

    // Milliseconds per cycle times 1e3 divided by 10,000 items gives microseconds per item; 5 ms
    // per cycle gives 0.5 us.
    const double jsonPerItem = Median(jsonMs) * 1e3 / kItems;
    const double utf8PerItem = Median(utf8Ms) * 1e3 / kItems;
    const double ratio = jsonPerItem / utf8PerItem;
    // Parses over messages delivered in timed cycles; with 20 cycles, 20,000 parses give 1.00.
    const double perMessage =
        static_cast<double>(parses) / static_cast<double>(kJsonTopics * jsonMs.size());
    std::cout << "mqtt_json_bench: " << cycles << " cycles per side, medians\n"
              << "  10,000 |UTF8 items, 10,000 topics:            " << Format(Median(utf8Ms), 3)
              << " ms per cycle, " << Format(utf8PerItem, 3) << " us per item\n"
              << "  10,000 |JSON items, 10 fields x 1,000 topics: " << Format(Median(jsonMs), 3)
              << " ms per cycle, " << Format(jsonPerItem, 3) << " us per item\n"
              << "  ratio JSON / UTF8 per item:                   " << Format(ratio, 2)
              << "x (goal <= 2x: " << (ratio <= 2.0 ? "met" : "NOT met") << ")\n"
              << "  parses per message:                           " << Format(perMessage, 2)
              << " (goal <= 1: " << (perMessage <= 1.0 ? "met" : "NOT met") << ")\n"
              << "  JSON read again, nothing new:                 " << Format(repeatMs, 3)
              << " ms, " << repeatParses << " parses\n"
              << "  memory per JSON topic (parsed document):      " << parsedBytes / kJsonTopics
              << " bytes, for a payload of " << payloadBytes / kJsonTopics << " bytes\n"
              << "  records not at quality 192:                   " << notGood << "\n";
    // A failed quality or repeat check makes the run fail, whatever the timings; the ratio goals
    // are only printed.
    return notGood == 0 && repeatParses == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int cycles = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
            // A non-numeric or non-positive value from atoi becomes 1, so at least one timed cycle
            // always runs.
            cycles = std::max(1, std::atoi(argv[++i]));
        } else {
            std::cerr << "usage: mqtt_json_bench [--cycles N]\n";
            return 2;
        }
    }
    return Run(cycles);
}
