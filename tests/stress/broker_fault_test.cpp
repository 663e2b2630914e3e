// The driver against brokers that die, hang, multiply, flood and carry huge traffic, with real
// mosquitto processes on loopback. Every scenario is bounded in time and must end cleanly.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver_state.h"
#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt_clients.h"
#include "stress_support.h"
#include "wide_text.h"

namespace {

using namespace testsupport;
using namespace std::chrono_literals;
using stress::Clock;

// The log line that LogCounter counts, one for each connection the driver loses.
constexpr char kLost[] = "MQTT Connection lost.";

// Sets only the start-of-receive time-out and the client id; the tests treat 0 from
// OpenWithDocument as success.
int32_t Open(int timeoutMs) {
    SettingsOptions options;
    options.timeoutStartRxMs = timeoutMs;
    options.clientId = "fault-test";
    return OpenWithDocument(SettingsDocument(options));
}

using stress::AllGood;
using stress::ItemNames;

// The driver's session table, read directly so the tests can count live and abandoned sessions.
const mqttdrv::SessionTable& Sessions() { return mqttdrv::TheDriverState().sessions.Table(); }

// User plus system CPU time of the calling thread only (RUSAGE_THREAD, Linux). Seconds and
// microseconds are summed separately: 1 s 600000 us user plus 0 s 500000 us system gives 1 + 1.1 =
// 2.1.
double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(BrokerFaults, KilledAndRestartedTwentyTimesWhileCyclesRun) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning());
    FloodPublisher flood(broker.Port(), "fault/t", 10, 0, 20);
    // Created before Open so that it counts every loss line from the first connect on.
    stress::LogCounter losses(kLost);
    ASSERT_EQ(Open(3000), 0);
    const std::u16string station = W(broker.Station());
    AddressList items(ItemNames("t", 10));
    hoststandin::ItemRecordArray records(10);
    hoststandin::ItemRecord value;
    value.SetText(u"7");

    // One host cycle: a read of the ten items and a write, every 50 ms.
    auto cycle = [&] {
        ReadCycle(station, u"fault/", items, records);
        int32_t status = 0;
        UDrvWriteItemStartW(station.c_str(), u"fault/", u"w", value.Raw(), &status);
        UDrvWriteItemFinish(0);
        hoststandin::ClearLog();
        std::this_thread::sleep_for(50ms);
    };
    // Runs cycles until the condition holds or the limit passes, then tests the condition once
    // more, so one that turns true during the last cycle still counts.
    auto cycleUntil = [&](const auto& condition, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!condition() && Clock::now() < deadline) cycle();
        return condition();
    };
    ASSERT_TRUE(cycleUntil([&] { return AllGood(records); }, 20s));
    // The baselines are taken only after all ten values are good, so the threads and memory of the
    // first connect are already in them.
    const long threadsAtStart = stress::ProcessStatus("Threads");
    const long residentAtStart = stress::ProcessStatus("VmRSS");

    constexpr int kRestarts = 20;
    for (int k = 1; k <= kRestarts; ++k) {
        SCOPED_TRACE("restart " + std::to_string(k));
        broker.Kill();
        // The count is cumulative, so restart k waits for at least k loss lines.
        ASSERT_TRUE(cycleUntil([&] { return losses.Count() >= k; }, 15s)) << "loss noticed";
        // The newest value the driver had; the records keep it until a read brings a fresher one.
        const long roundBefore = stress::RoundOf(records.Text(0));
        ASSERT_TRUE(broker.Restart());
        cycle();
        // Values kept in the records from before the kill cannot pass; the round number must be
        // higher than the one seen before the restart.
        ASSERT_TRUE(cycleUntil(
            [&] { return AllGood(records) && stress::RoundOf(records.Text(0)) > roundBefore; },
            30s))
            << "fresh values after the restart";
        // Exactly k, so a single loss may not log two lines.
        EXPECT_EQ(losses.Count(), k) << "one loss line per loss";
    }
    // All twenty restarts reuse one session and leave none abandoned.
    EXPECT_EQ(Sessions().Size(), 1u);
    EXPECT_EQ(Sessions().AbandonedCount(), 0u);
    EXPECT_TRUE(stress::ThreadsComeDownTo(threadsAtStart))
        << "no thread left behind: " << stress::ProcessStatus("Threads") << " for "
        << threadsAtStart;
    // Growth may be up to 8 * 1024 KiB, that is 8 MiB, and it is checked only where the resident
    // size is meaningful.
    if (stress::ResidentMemoryIsMeaningful()) {
        EXPECT_LT(stress::ProcessStatus("VmRSS") - residentAtStart, 8 * 1024) << "KiB grown";
    }
    const auto closeStart = Clock::now();
    UDrvClose();
    EXPECT_LT(Clock::now() - closeStart, 5s);
    EXPECT_EQ(Sessions().Size(), 0u);
}

// A listener that never answers: the read must fail with status 4 no earlier than 1.95 s and no
// later than 2.75 s after it starts.
TEST(BrokerFaults, SilentListenerEndsInTimeWithoutSpinning) {
    SilentListener listener;
    ASSERT_TRUE(listener.IsListening());
    constexpr int kTimeoutMs = 2000;
    ASSERT_EQ(Open(kTimeoutMs), 0);
    AddressList items({u"t"});
    hoststandin::ItemRecordArray records(1);
    const double cpuBefore = ThreadCpuSeconds();
    const auto start = Clock::now();
    const ReadOutcome read =
        ReadCycle(W("127.0.0.1:" + std::to_string(listener.Port())), u"s/", items, records);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    EXPECT_EQ(read.status, 4);
    EXPECT_GE(elapsed, kTimeoutMs / 1000.0 - 0.05);
    EXPECT_LE(elapsed, kTimeoutMs / 1000.0 + 0.75) << "the time-out plus a small margin";
    // The limit is 5% of the elapsed time: for 2.1 s the waiting thread may use at most 0.105 s of
    // CPU.
    EXPECT_LT(cpu, 0.05 * elapsed) << "the waiting thread sleeps between looks";
}

TEST(BrokerFaults, TwentyBrokersAtOnce) {
    constexpr int kBrokers = 20;
    std::vector<std::unique_ptr<MosquittoBroker>> brokers;
    for (int i = 0; i < kBrokers; ++i) {
        brokers.push_back(std::make_unique<MosquittoBroker>());
        ASSERT_TRUE(brokers.back()->IsRunning());
        // Each broker keeps its own retained value, "broker i" at qos 1, published before Open, so
        // the value reaches the driver when it subscribes.
        PublishOptions retained;
        retained.qos = 1;
        retained.retain = true;
        ASSERT_TRUE(RunMosquittoPub(brokers.back()->Endpoint(), "multi/v",
                                    "broker " + std::to_string(i), retained));
    }
    // A new client of a process that has others connected takes about two seconds to connect.
    ASSERT_EQ(Open(8000), 0);
    const auto start = Clock::now();
    AddressList items({u"v"});
    for (int i = 0; i < kBrokers; ++i) {
        SCOPED_TRACE("broker " + std::to_string(i));
        hoststandin::ItemRecordArray records(1);
        ASSERT_TRUE(ReadUntilGood(W(brokers[i]->Station()), u"multi/", items, records, 0, 20000));
        EXPECT_EQ(records.Text(0), W("broker " + std::to_string(i)));
    }
    // Every broker still serves its own value over its own connection.
    for (int i = 0; i < kBrokers; ++i) {
        hoststandin::ItemRecordArray records(1);
        EXPECT_EQ(ReadCycle(W(brokers[i]->Station()), u"multi/", items, records).status, 0);
        EXPECT_EQ(records.Text(0), W("broker " + std::to_string(i)));
    }
    // One session per broker, all kept open until UDrvClose.
    EXPECT_EQ(Sessions().Size(), static_cast<std::size_t>(kBrokers));
    EXPECT_LT(Clock::now() - start, 150s);
    const auto closeStart = Clock::now();
    UDrvClose();
    EXPECT_LT(Clock::now() - closeStart, 20s);
    EXPECT_EQ(Sessions().Size(), 0u);
}

TEST(BrokerFaults, TenThousandTopicsInOneGroup) {
    constexpr int kTopics = 10000;
    BrokerOptions options;
    options.unlimitedQueues = true;
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.IsRunning());
    FloodPublisher flood(broker.Port(), "many/t", kTopics, 0, 1000);
    ASSERT_EQ(Open(5000), 0);
    const std::u16string station = W(broker.Station());
    const std::vector<std::u16string> names = ItemNames("t", kTopics);
    AddressList items(names);
    UDrvAddGroupW(1, station.c_str(), u"many/", items.Data(), items.Count());
    hoststandin::ItemRecordArray records(kTopics);
    const auto deadline = Clock::now() + 90s;
    // The status starts at -1, so if no start ever sets it, the EXPECT_EQ on it fails.
    int32_t status = -1;
    // Reads group 1 until all 10000 records are good or 90 s pass, sleeping 200 ms between reads;
    // the status checked afterwards is the one from the last start.
    do {
        UDrvReadGroupStartEx2(1, &status);
        UDrvReadGroupFinishExtW(records.Raw(), 0, kTopics);
        hoststandin::ClearLog();
        if (AllGood(records)) break;
        std::this_thread::sleep_for(200ms);
    } while (Clock::now() < deadline);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(AllGood(records));
    // The group is removed before the close, and only the close is timed.
    UDrvRemoveGroup(1);
    const auto closeStart = Clock::now();
    UDrvClose();
    EXPECT_LT(Clock::now() - closeStart, 10s);
}

TEST(BrokerFaults, MessageStormWhileClosing) {
    BrokerOptions options;
    options.unlimitedQueues = true;
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.IsRunning());
    FloodPublisher flood(broker.Port(), "storm/t", 100, 64, 0);
    const std::u16string station = W(broker.Station());
    AddressList items(ItemNames("t", 100));
    hoststandin::ItemRecordArray records(100);
    // Three open, read and close rounds run against the same flood, and each close must finish
    // within 5 s and leave no session, live or abandoned.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(Open(3000), 0);
        ASSERT_TRUE(ReadUntilGood(station, u"storm/", items, records, 99, 20000));
        hoststandin::ClearLog();
        const auto start = Clock::now();
        UDrvClose();  // messages keep arriving on the library's threads meanwhile
        EXPECT_LT(Clock::now() - start, 5s);
        EXPECT_EQ(Sessions().Size(), 0u);
        EXPECT_EQ(Sessions().AbandonedCount(), 0u);
    }
    // The publisher must still be running at the end, so every close happened while messages were
    // still arriving.
    EXPECT_TRUE(flood.IsRunning()) << "the storm went on throughout";
}

TEST(BrokerFaults, OpenCloseAndOpenAgainAHundredTimes) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning());
    PublishOptions retained;
    retained.qos = 1;
    retained.retain = true;
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "oc/v", "kept", retained));
    const std::u16string station = W(broker.Station());
    AddressList items({u"v"});
    // Set to -1 until round 0 records the baselines, after the first open and close.
    long threadsAfterFirst = -1;
    long residentAfterFirst = -1;
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE("open " + std::to_string(i));
        const auto roundStart = Clock::now();
        ASSERT_EQ(Open(3000), 0);
        // Each time the host reads as well: connect, subscribe, the retained value.
        hoststandin::ItemRecordArray records(1);
        ASSERT_TRUE(ReadUntilGood(station, u"oc/", items, records, 0, 10000));
        EXPECT_EQ(records.Text(0), u"kept");
        UDrvClose();
        hoststandin::ClearLog();
        EXPECT_EQ(Sessions().Size(), 0u);
        EXPECT_LT(Clock::now() - roundStart, 15s);
        // The baselines come from after the first round, so later growth is measured against a
        // driver that has already opened and closed once.
        if (i == 0) {
            threadsAfterFirst = stress::ProcessStatus("Threads");
            residentAfterFirst = stress::ProcessStatus("VmRSS");
        }
    }
    EXPECT_TRUE(stress::ThreadsComeDownTo(threadsAfterFirst))
        << stress::ProcessStatus("Threads") << " threads for " << threadsAfterFirst;
    if (stress::ResidentMemoryIsMeaningful()) {
        // Over 99 more rounds, resident memory may grow by at most 4 * 1024 KiB.
        EXPECT_LT(stress::ProcessStatus("VmRSS") - residentAfterFirst, 4 * 1024) << "KiB grown";
    }
    EXPECT_LT(Clock::now() - start, 200s);
}

}  // namespace
