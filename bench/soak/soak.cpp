// mqtt_soak: the driver in a host's read and write cycles for a long time against a real
// mosquitto that is restarted now and then, with a second client publishing every topic once a
// second. Prints resident memory and threads at start and end, cycles, failures, reconnects and
// how long values took to come back after each restart. See run_soak.sh.
//
// With --stall-resets N it measures instead what N resets of a stalled client cost in memory, for
// each of two scripted brokers (see RunStallResets).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt_clients.h"
#include "mqtt_driver/udrv.h"
#include "scripted_broker_posix.h"
#include "stress_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    double minutes = 60;
    int items = 1000;
    int readMs = 100;
    int writeMs = 1000;
    double restartMinutes = 10;
    int stallResets = 0;
};

long ResidentKiB() { return stress::ProcessStatus("VmRSS"); }
long Threads() { return stress::ProcessStatus("Threads"); }

std::atomic<long> connectionsLost{0};
std::atomic<long> connectionsMade{0};
std::atomic<long> connectsFailed{0};

void CountLogLine(const std::u16string& line) {
    const std::string text = hoststandin::ToUtf8(line);
    if (text == "MQTT Connection lost.") ++connectionsLost;
    if (text == "Successful connection with the Broker.") ++connectionsMade;
    if (text == "Error. Failed to connect with the Broker.") ++connectsFailed;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) return false;
        const double value = std::atof(argv[++i]);
        if (name == "--minutes") {
            options.minutes = value;
        } else if (name == "--items") {
            options.items = static_cast<int>(value);
        } else if (name == "--read-ms") {
            options.readMs = static_cast<int>(value);
        } else if (name == "--write-ms") {
            options.writeMs = static_cast<int>(value);
        } else if (name == "--restart-minutes") {
            options.restartMinutes = value;
        } else if (name == "--stall-resets") {
            options.stallResets = static_cast<int>(value);
        } else {
            return false;
        }
    }
    return options.items > 0 && options.readMs > 0 && options.writeMs > 0 && options.minutes > 0;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One kind of reset, driven by QoS `qos` writes against a scripted broker until `resets` more
// connections have been made; resident memory every 100.
void MeasureResets(const char* what, const testsupport::ScriptedBrokerOptions& brokerOptions,
                   int qos, int resets) {
    testsupport::ScriptedBroker broker(brokerOptions);
    if (!broker.IsListening()) {
        std::printf("%s: the scripted broker did not start\n", what);
        return;
    }
    const std::u16string station =
        hoststandin::FromUtf8(broker.Station() + ":" + std::to_string(qos));
    hoststandin::ItemRecord value;
    value.SetText(u"1");
    long writesRefused = 0;  // a write that found the window stalled
    const long first = connectionsMade.load();
    const auto resetTo = [&](long target) {
        while (connectionsMade.load() - first < target + 1) {
            int32_t status = -1;
            UDrvWriteItemStartW(station.c_str(), u"", u"stall/w", value.Raw(), &status);
            if (status != 0) ++writesRefused;
            hoststandin::ClearLog();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // The allocator settles over the first resets.
    constexpr long kWarmUp = 50;
    const auto start = Clock::now();
    resetTo(kWarmUp);
    const long startResident = ResidentKiB();
    std::printf("%s: resident %ld KiB after %ld warm-up resets\n", what, startResident, kWarmUp);
    std::fflush(stdout);
    for (long done = 0; done < resets;) {
        const long step = std::min<long>(100, resets - done);
        resetTo(kWarmUp + done + step);
        done += step;
        std::printf("  %5ld resets: resident %ld KiB (%+ld KiB), %ld writes refused\n", done,
                    ResidentKiB(), ResidentKiB() - startResident, writesRefused);
        std::fflush(stdout);
    }
    std::printf("%s: %d resets in %.0f s, resident %ld KiB -> %ld KiB\n", what, resets,
                SecondsSince(start), startResident, ResidentKiB());
    std::fflush(stdout);
}

// Resident memory over stall resets of both kinds: a broker that takes publishes and never
// answers (the stall is found by time), and one that answers QoS 2 with the QoS 1
// acknowledgement (the client is dropped before its library would send nothing more).
int RunStallResets(int resets) {
    hoststandin::SetLogObserver(CountLogLine);
    // The settings record takes a short connection time-out: a stall is found after 200 ms.
    const auto record = hoststandin::HostSettingsRecordBuilder()
                            .ConnectionTimeoutMs(200)
                            .KeepAliveSeconds(60)
                            .ClientId(u"soak-stall")
                            .Build();
    int32_t status = -1;
    if (UDrvOpenW(0, record.data(), nullptr, &status) != 1) {
        std::cerr << "open failed\n";
        return 1;
    }
    testsupport::ScriptedBrokerOptions silent;
    silent.publishesAnswered = false;
    MeasureResets("silent broker, QoS 1", silent, 1, resets);
    testsupport::ScriptedBrokerOptions qos2AsQos1;
    qos2AsQos1.qos2AnsweredWithPuback = true;
    MeasureResets("QoS 2 answered with PUBACK", qos2AsQos1, 2, resets);
    UDrvClose();
    hoststandin::SetLogObserver({});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << "usage: mqtt_soak [--minutes M] [--items N] [--read-ms MS] [--write-ms MS] "
                     "[--restart-minutes M] | --stall-resets N\n";
        return 2;
    }
    if (options.stallResets > 0) return RunStallResets(options.stallResets);

    testsupport::MosquittoBroker broker;
    if (!broker.IsRunning()) {
        std::cerr << "mosquitto did not start: " << broker.StartError() << "\n";
        return 1;
    }
    // A client in a process of its own (sharing neither threads nor the library's lock with the
    // driver) publishing every topic once a second, reconnecting while the broker is away.
    testsupport::FloodPublisher publisher(broker.Port(), "soak/t", options.items, 0, 1000);
    if (!publisher.IsRunning()) {
        std::cerr << "the publishing client did not start\n";
        return 1;
    }

    hoststandin::SetLogObserver(CountLogLine);
    testsupport::SettingsOptions settings;
    settings.timeoutStartRxMs = 3000;
    settings.clientId = "soak-driver";
    if (testsupport::OpenWithDocument(testsupport::SettingsDocument(settings)) != 0) {
        std::cerr << "open failed\n";
        return 1;
    }

    const std::u16string station = hoststandin::FromUtf8(broker.Station());
    const std::u16string header = u"soak/";
    testsupport::AddressList addresses(stress::ItemNames("t", options.items));
    constexpr int32_t kGroup = 1;
    UDrvAddGroupW(kGroup, station.c_str(), header.c_str(), addresses.Data(), addresses.Count());
    hoststandin::ItemRecordArray records(static_cast<std::size_t>(options.items));

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options.minutes * 60));
    const auto restartEvery = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.restartMinutes * 60));
    auto nextRestart = start + restartEvery;
    auto nextRead = start;
    auto nextWrite = start;
    auto nextReport = start + std::chrono::minutes(5);

    long cycles = 0, failedCycles = 0, writes = 0, failedWrites = 0, unconfirmedWrites = 0;
    long staleCycles = 0;  // cycles after warm-up in which an item was not at quality 192
    long restarts = 0, restartFailures = 0;
    long startResident = -1, startThreads = -1;
    long lastRound = 0;  // the publisher's round last seen on item 0
    long roundBeforeRestart = -1;
    Clock::time_point restartedAt;
    std::vector<double> recoverySeconds;
    bool writePending = false;

    std::printf(
        "soak: %d items read every %d ms, a write every %d ms, broker restarted every "
        "%.1f min, %.1f min in all\n",
        options.items, options.readMs, options.writeMs, options.restartMinutes, options.minutes);
    std::fflush(stdout);

    while (Clock::now() < end) {
        const auto now = Clock::now();
        if (now >= nextRestart) {
            roundBeforeRestart = lastRound;
            broker.Stop();
            if (!broker.Restart()) ++restartFailures;
            ++restarts;
            restartedAt = Clock::now();
            nextRestart += restartEvery;
        }
        if (now >= nextRead) {
            int32_t status = -1;
            const int32_t started = UDrvReadGroupStartEx2(kGroup, &status);
            UDrvReadGroupFinishExtW(records.Raw(), 0, options.items);
            hoststandin::ClearLog();  // counted by the observer; the stand-in would keep them all
            ++cycles;
            if (started != 1 || status != 0) ++failedCycles;
            if (stress::AllGood(records)) {
                const long round = stress::RoundOf(records.Text(0));
                if (round > lastRound) lastRound = round;
                if (startResident < 0) {
                    startResident = ResidentKiB();
                    startThreads = Threads();
                    std::printf(
                        "warm: all items at 192 after %.1f s; resident %ld KiB, %ld "
                        "threads\n",
                        SecondsSince(start), startResident, startThreads);
                    std::fflush(stdout);
                }
                if (roundBeforeRestart >= 0 && lastRound > roundBeforeRestart) {
                    recoverySeconds.push_back(SecondsSince(restartedAt));
                    std::printf("restart %ld: fresh values after %.2f s\n", restarts,
                                recoverySeconds.back());
                    std::fflush(stdout);
                    roundBeforeRestart = -1;
                }
            } else if (startResident >= 0) {
                ++staleCycles;
            }
            nextRead += std::chrono::milliseconds(options.readMs);
            if (nextRead < Clock::now()) nextRead = Clock::now();  // a slow cycle is not caught up
        }
        if (now >= nextWrite) {
            if (writePending && UDrvWriteItemFinish(0) != 1) ++unconfirmedWrites;
            hoststandin::ItemRecord value;
            value.SetText(hoststandin::FromUtf8(std::to_string(writes)));
            int32_t status = -1;
            const int32_t started =
                UDrvWriteItemStartW(station.c_str(), header.c_str(), u"w", value.Raw(), &status);
            ++writes;
            writePending = started == 1 && status == 0;
            if (!writePending) ++failedWrites;
            nextWrite += std::chrono::milliseconds(options.writeMs);
            if (nextWrite < Clock::now()) nextWrite = Clock::now();
        }
        if (now >= nextReport) {
            std::printf(
                "%5.1f min: %ld cycles (%ld failed), %ld writes (%ld failed, %ld "
                "unconfirmed), resident %ld KiB, %ld threads\n",
                SecondsSince(start) / 60, cycles, failedCycles, writes, failedWrites,
                unconfirmedWrites, ResidentKiB(), Threads());
            std::fflush(stdout);
            nextReport += std::chrono::minutes(5);
        }
        std::this_thread::sleep_until(std::min(nextRead, nextWrite));
    }

    const long endResident = ResidentKiB();
    const long endThreads = Threads();
    UDrvClose();
    UDrvRemoveGroup(kGroup);
    hoststandin::SetLogObserver({});

    double worstRecovery = 0;
    for (double seconds : recoverySeconds) worstRecovery = std::max(worstRecovery, seconds);
    std::printf("\nsoak summary after %.1f min\n", SecondsSince(start) / 60);
    std::printf("  resident memory      start %ld KiB, end %ld KiB\n", startResident, endResident);
    std::printf("  threads              start %ld, end %ld\n", startThreads, endThreads);
    std::printf("  read cycles          %ld, failed %ld, with an item not at 192 %ld\n", cycles,
                failedCycles, staleCycles);
    std::printf("  writes               %ld, failed %ld, unconfirmed at their finish %ld\n", writes,
                failedWrites, unconfirmedWrites);
    std::printf("  broker restarts      %ld (%ld did not come back)\n", restarts, restartFailures);
    std::printf("  connections          %ld made, %ld lost, %ld connects failed\n",
                connectionsMade.load(), connectionsLost.load(), connectsFailed.load());
    std::printf("  values fresh again   after %zu of %ld restarts, worst %.2f s\n",
                recoverySeconds.size(), restarts, worstRecovery);
    return failedCycles == cycles ? 1 : 0;
}
