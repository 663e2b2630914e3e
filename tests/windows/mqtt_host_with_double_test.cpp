// mqtt_host.exe as a host runtime would run it: it loads MQTT.dll, which imports the host's
// services from the stand-in Tarnel.dll and Vostra.dll by ordinal and binds paho-mqtt3as.dll, here
// the functional double, whose brokers live inside the process. Open, read, write, close. The
// double lies beside the driver only, in a folder that is neither the program's nor on the
// search path: the driver finds it there.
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
    const HostToolRun run =
        RunMqttHost({"--driver", DriverWithClientLibrary(directory), "--station",
                     "127.0.0.1:1883:1:R", "--header", "plant/", "--cycles", "4", "--interval-ms",
                     "200", "--client-id", "hmi-7", "--write", "temp=21.5", "temp", "raw|HEX"},
                    directory);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* line :
         {"driver version " MQTTDRV_VERSION_TEXT ", type 3", "opened, status 0 (success)",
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
    const HostToolRun tls = RunMqttHost({"--driver", DriverWithClientLibrary(directory),
                                         "--station", "ssl://127.0.0.1:8883", "--cycles", "1", "t"},
                                        directory);
    EXPECT_EQ(tls.exitCode, 1) << tls.output;
    EXPECT_TRUE(Contains(tls.output, "read start failed, status 10")) << tls.output;
    EXPECT_TRUE(Contains(tls.output, "closing the driver")) << tls.output;

    const HostToolRun missing =
        RunMqttHost({"--driver", directory.File("NoSuch.dll"), "--station", "h", "t"}, directory);
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_TRUE(Contains(missing.output, "cannot load")) << missing.output;
}

TEST(MqttHostExe, ExplainsWhereTheClientLibraryWasLookedFor) {
    TempDirectory directory("mqtthost");
    // A release without the client library: nothing beside MQTT.dll, nothing on the search path.
    // (The build's bin/ carries the library when the release was built with it.)
    const std::string bare = directory.File("MQTT-alone.dll");
    ASSERT_TRUE(WriteWholeFile(bare, ReadWholeFile(MQTTDRV_DRIVER_LIBRARY)));
    const HostToolRun none = RunMqttHost({"--driver", bare, "--station", "h", "t"}, directory);
    EXPECT_EQ(none.exitCode, 1) << none.output;
    for (const char* line : {"open failed, status 1", "paho-mqtt3as.dll", "beside the driver",
                             "no such file", "system's search", "not found"}) {
        EXPECT_TRUE(Contains(none.output, line)) << line << "\n" << none.output;
    }

    // A library lacking an entry point beside the driver: named, with its word size.
    const std::string driver = directory.File("MQTT.dll");
    ASSERT_TRUE(WriteWholeFile(driver, ReadWholeFile(MQTTDRV_DRIVER_LIBRARY)));
    ASSERT_TRUE(
        WriteWholeFile(directory.File("paho-mqtt3as.dll"), ReadWholeFile(MQTTDRV_DOUBLE_LACKING)));
    const HostToolRun lacking = RunMqttHost({"--driver", driver, "--station", "h", "t"}, directory);
    EXPECT_EQ(lacking.exitCode, 1) << lacking.output;
    for (const char* line : {"open failed, status 1", "32-bit", "LACKS MQTTAsync_subscribeMany"}) {
        EXPECT_TRUE(Contains(lacking.output, line)) << line << "\n" << lacking.output;
    }
}

TEST(MqttHostExe, NamesWhyTheClientLibraryBesideTheDriverDoesNotLoad) {
    TempDirectory directory("mqtthost");
    const std::string driver = directory.File("MQTT.dll");
    ASSERT_TRUE(WriteWholeFile(driver, ReadWholeFile(MQTTDRV_DRIVER_LIBRARY)));
    const std::string dependency = MQTTDRV_DOUBLE_DEPENDENCY;
    const std::string dependencyName = dependency.substr(dependency.find_last_of("/\\") + 1);
    struct Case {
        const char* name;
        std::string library;  // the bytes of paho-mqtt3as.dll beside the driver
        std::string said;
    };
    const Case cases[] = {
        // A browser's download page saved under the library's name.
        {"web page", "<!DOCTYPE html><html><body>paho</body></html>", "not a library at all"},
        // Built against a DLL that did not come along (as OpenSSL's may not).
        {"missing dependency", ReadWholeFile(MQTTDRV_DOUBLE_NEEDING),
         "it needs " + dependencyName + ", found neither beside it nor on the system's search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(directory.File("paho-mqtt3as.dll"), c.library));
        const HostToolRun run = RunMqttHost({"--driver", driver, "--station", "h", "t"}, directory);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(Contains(run.output, c.said)) << c.said << "\n" << run.output;
    }
}

}  // namespace
}  // namespace testsupport
