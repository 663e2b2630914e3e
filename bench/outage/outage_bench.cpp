// mqtt_outage_bench: how long one read cycle (a read start and finish per broker) holds the
// host's thread while its brokers are down, with 1 and with 5 brokers, for two kinds of outage:
//   stopped - the broker process is gone: its port refuses connections;
//   frozen  - the broker stops answering (SIGSTOP): its port accepts connections and says
//             nothing, as a hung broker or a dropped network path does.
// Connection time-out (TimeoutStartRx) 3000 ms, keep-alive (Long1) 2 s unless told otherwise.
// For a frozen broker it also tells how long its last value read as good, as a multiple of Long1:
// the client library's keep-alive is what notices it.
//
//   mqtt_outage_bench [--cycles N] [--long1 SECONDS]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt_clients.h"
#include "mqtt_driver/udrv.h"
#include "wide_text.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 3000;
int keepAliveSeconds = 2;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One read cycle over every broker's group: the time the host's thread is held.
double ReadCycleMs(int brokers) {
    const auto start = Clock::now();
    for (int i = 0; i < brokers; ++i) {
        int32_t status = 0;
        UDrvReadGroupStartEx2(i + 1, &status);
        hoststandin::ItemRecordArray records(1);
        UDrvReadGroupFinishExtW(records.Raw(), 0, 1);
    }
    return Milliseconds(Clock::now() - start);
}

bool Run(int brokerCount, bool frozen, int cycles) {
    std::vector<std::unique_ptr<MosquittoBroker>> brokers;
    for (int i = 0; i < brokerCount; ++i) {
        brokers.push_back(std::make_unique<MosquittoBroker>());
        if (!brokers.back()->IsRunning()) return false;
        PublishOptions retained;
        retained.retain = true;
        if (!RunMosquittoPub(brokers.back()->Endpoint(), "outage/v", "1", retained)) return false;
    }
    SettingsOptions settings;
    settings.timeoutStartRxMs = kTimeoutMs;
    settings.keepAliveSeconds = keepAliveSeconds;
    if (OpenWithDocument(SettingsDocument(settings)) != 0) return false;
    AddressList items({u"outage/v"});
    for (int i = 0; i < brokerCount; ++i) {
        UDrvAddGroupW(i + 1, W(brokers[i]->Station()).c_str(), u"", items.Data(), items.Count());
        hoststandin::ItemRecordArray records(1);
        if (!ReadUntilGood(W(brokers[i]->Station()), u"", items, records, 0, 30000)) return false;
    }
    const double healthy = ReadCycleMs(brokerCount);

    const int lostBefore = CountLogLines("MQTT Connection lost.");
    for (auto& broker : brokers) {
        if (frozen) {
            kill(broker->Pid(), SIGSTOP);
        } else {
            broker->Stop();
        }
    }
    // While a frozen broker's connection stands, reads return its last value at once; the
    // keep-alive finds the loss after about one and a half intervals.
    const auto outage = Clock::now();
    std::vector<double> standing;
    while (CountLogLines("MQTT Connection lost.") < lostBefore + brokerCount &&
           Clock::now() - outage < std::chrono::seconds(30)) {
        standing.push_back(ReadCycleMs(brokerCount));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double lossSeenAfterMs = Milliseconds(Clock::now() - outage);

    std::vector<double> down;
    for (int c = 0; c < cycles; ++c) down.push_back(ReadCycleMs(brokerCount));
    if (frozen) {
        for (auto& broker : brokers) kill(broker->Pid(), SIGCONT);
    }
    UDrvClose();
    for (int i = 0; i < brokerCount; ++i) UDrvRemoveGroup(i + 1);

    const double later = down.size() > 1 ? *std::max_element(down.begin() + 1, down.end()) : 0.0;
    std::printf(
        "%-8s %d broker%s | healthy cycle %7.1f ms | loss logged after %6.0f ms (%.2f x Long1) "
        "(cycles meanwhile: max %6.1f ms) | first cycle after the loss %7.0f ms | "
        "later cycles up to %7.0f ms\n",
        frozen ? "frozen" : "stopped", brokerCount, brokerCount == 1 ? " " : "s", healthy,
        lossSeenAfterMs, lossSeenAfterMs / (1000.0 * keepAliveSeconds),
        standing.empty() ? 0.0 : *std::max_element(standing.begin(), standing.end()), down.front(),
        later);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int cycles = 4;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) cycles = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--long1") == 0 && i + 1 < argc) {
            keepAliveSeconds = std::max(1, std::atoi(argv[++i]));
        }
    }
    cycles = std::max(cycles, 2);
    std::printf("read cycle while brokers are down (TimeoutStartRx %d ms, Long1 %d s)\n",
                kTimeoutMs, keepAliveSeconds);
    bool ok = true;
    for (const bool frozen : {false, true}) {
        for (const int brokers : {1, 5}) ok = Run(brokers, frozen, cycles) && ok;
    }
    return ok ? 0 : 1;
}
