// mqtt_host.exe as a host runtime would run it: it loads MQTT.dll, which imports the host's
// services from the stand-in Tarnel.dll and Vostra.dll by ordinal and binds paho-mqtt3as.dll, here
// the functional double, whose brokers live inside the process. Open, read, write, close.
#include <gtest/gtest.h>

#include <string>

#include "support/mqtt_host_tool.h"
#include "support/test_files.h"

namespace testsupport {
namespace {

TEST(MqttHostExe, OpensReadsWritesAndClosesThroughMqttDll) {
    TempDirectory directory("mqtthost");
    // The write goes out after the first read, which asked for the item's subscription. Retained,
    // it reaches that subscription even if the write overtakes it: later reads find it.
    const HostToolRun run = RunMqttHost(
        {"--station", "127.0.0.1:1883:1:R", "--header", "plant/", "--cycles", "4", "--interval-ms",
         "200", "--client-id", "hmi-7", "--write", "temp=21.5", "temp", "raw|HEX"},
        directory);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* line :
         {"driver version 1.5.0, type 3", "opened, status 0 (success)",
          "log: Successful connection with the Broker.",
          "write temp = \"21.5\": accepted, status 0 (success), confirmed by the broker",
          "\"21.5\"  quality 192 good", "quality 64 uncertain", "log: Topics updated.",
          "closing the driver", "log: Successful disconnection."}) {
        EXPECT_TRUE(Contains(run.output, line)) << line << "\n" << run.output;
    }
    // The driver normalised the suffix; the host's time stamps are local wall-clock time.
    EXPECT_TRUE(Contains(run.output, "raw|HEX")) << run.output;
    EXPECT_FALSE(Contains(run.output, "  -\n")) << run.output;
}

TEST(MqttHostExe, StatusOfAFailedReadStartAndAMissingDriver) {
    TempDirectory directory("mqtthost");
    const HostToolRun tls =
        RunMqttHost({"--station", "ssl://127.0.0.1:8883", "--cycles", "1", "t"}, directory);
    EXPECT_EQ(tls.exitCode, 1) << tls.output;
    EXPECT_TRUE(Contains(tls.output, "read start failed, status 10")) << tls.output;
    EXPECT_TRUE(Contains(tls.output, "closing the driver")) << tls.output;

    const HostToolRun missing =
        RunMqttHost({"--driver", directory.File("NoSuch.dll"), "--station", "h", "t"}, directory);
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_TRUE(Contains(missing.output, "cannot load")) << missing.output;
}

}  // namespace
}  // namespace testsupport
