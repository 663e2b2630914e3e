// Read and write cycles on the host's thread while a publisher floods the driver on the library's
// threads and the broker is killed and restarted under it: the test the ThreadSanitizer build runs
// (scripts/test-sanitizers.sh), and a plain stress test everywhere else.
#include <gtest/gtest.h>

#include <chrono>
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

// Runs for 12 s, killing the broker about every 3 s, holding it down for 300 ms and restarting it,
// while group 1 is read each cycle and a write goes out every third cycle.
TEST(ConcurrencyStress, CyclesWhileFloodedAndTheBrokerIsKilled) {
    BrokerOptions options;
    options.unlimitedQueues = true;
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.IsRunning());
    FloodPublisher flood(broker.Port(), "stress/t", 50, 32, 0);
    stress::LogCounter losses("MQTT Connection lost.");
    SettingsOptions settings;
    settings.timeoutStartRxMs = 3000;
    ASSERT_EQ(OpenWithDocument(SettingsDocument(settings)), 0);

    const std::u16string station = W(broker.Station());
    std::vector<std::u16string> names;
    for (int i = 0; i < 50; ++i) names.push_back(W("t" + std::to_string(i)));
    AddressList items(names);
    UDrvAddGroupW(1, station.c_str(), u"stress/", items.Data(), items.Count());
    hoststandin::ItemRecordArray records(50);
    hoststandin::ItemRecord value;
    value.SetText(u"1");

    const auto end = Clock::now() + 12s;
    auto nextKill = Clock::now() + 3s;
    int kills = 0;
    long cycles = 0;
    while (Clock::now() < end) {
        int32_t status = 0;
        UDrvReadGroupStartEx2(1, &status);
        UDrvReadGroupFinishExtW(records.Raw(), 0, 50);
        // Only cycles 0, 3, 6 and so on write, so reads far outnumber writes.
        if (cycles % 3 == 0) {
            UDrvWriteItemStartW(station.c_str(), u"stress/", u"w", value.Raw(), &status);
            UDrvWriteItemFinish(0);
        }
        hoststandin::ClearLog();
        ++cycles;
        // The next kill is timed from the end of the restart, so the 300 ms outage and the restart
        // do not shorten the gap before it.
        if (Clock::now() >= nextKill) {
            broker.Kill();
            ++kills;
            std::this_thread::sleep_for(300ms);
            ASSERT_TRUE(broker.Restart());
            nextKill = Clock::now() + 3s;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(kills, 0);
    // After the last restart values come back.
    const auto deadline = Clock::now() + 30s;
    bool good = false;
    // Polls for up to 30 s after the loop; only the last record, index 49, decides whether values
    // have come back.
    while (!good && Clock::now() < deadline) {
        int32_t status = 0;
        UDrvReadGroupStartEx2(1, &status);
        UDrvReadGroupFinishExtW(records.Raw(), 0, 50);
        hoststandin::ClearLog();
        good = records.Quality(49) == 0xC0;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(good);
    // At most one loss line per kill; a kill the driver never notices adds none.
    EXPECT_LE(losses.Count(), kills);
    UDrvRemoveGroup(1);
    UDrvClose();
    // After the group is removed and the driver closed, the session table must be empty.
    EXPECT_EQ(mqttdrv::TheDriverState().sessions.Table().Size(), 0u);
}

}  // namespace
