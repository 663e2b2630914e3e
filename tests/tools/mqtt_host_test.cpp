// The command-line host run as a program against a real broker: read cycles, a write, a clean stop
// on SIGINT or SIGTERM, TLS. Its usage contract is in mqtt_host_usage_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_clients.h"
#include "support/mqtt_host_tool.h"

namespace testsupport {
namespace {

using std::chrono::seconds;

std::string ToolPath() { return MqttHostPath(); }

// Needs the driver's broker sessions: connects, subscribes, publishes.
TEST(MqttHost, ReadsWritesAndStopsCleanlyAgainstBroker) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    TempDirectory directory("mqtthost");

    // Retained before the host starts, so its first subscription brings them in.
    PublishOptions retained;
    retained.qos = 1;
    retained.retain = true;
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "plant/temp", "21.5", retained));
    ASSERT_TRUE(
        RunMosquittoPub(broker.Endpoint(), "plant/raw", std::string("\x01\x00\xff", 3), retained));
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "plant/text", std::string("a\"b\\c\n\x01", 7),
                                retained));
    MosquittoSubscriber commands(broker, "plant/cmd");
    ASSERT_TRUE(commands.IsSubscribed()) << commands.Output();

    WriteWholeFile(directory.File("plant.worksheet"),
                   "# test worksheet\n"
                   "station=" +
                       broker.Station() +
                       "\n"
                       "header=plant/\n"
                       "temp\n"
                       "  raw|hex  \n"
                       "\n");
    const std::string outputFile = directory.File("run-output");
    ChildProcess tool;
    ASSERT_TRUE(tool.Start({ToolPath(), "--worksheet", directory.File("plant.worksheet"), "text",
                            "--interval-ms", "100", "--write", "cmd=42", "--client-id",
                            "mqtt-host-test-" + std::to_string(broker.Port())},
                           outputFile));
    auto output = [&] { return ReadWholeFile(outputFile); };

    // Quality 64 until the first read has subscribed, then the retained payloads at 192; binary
    // and quoting characters come out escaped, |HEX as hexadecimal digits.
    EXPECT_TRUE(PollUntil([&] { return Contains(output(), "quality 64 uncertain"); }, seconds(20)))
        << output();
    EXPECT_TRUE(PollUntil(
        [&] {
            const auto text = output();
            return Contains(text, "\"21.5\"") && Contains(text, "\"0100FF\"") &&
                   Contains(text, "\"a\\\"b\\\\c\\x0a\\x01\"") &&
                   Contains(text, "quality 192 good");
        },
        seconds(20)))
        << output();
    EXPECT_TRUE(Contains(output(), "raw|HEX")) << "the driver normalises the suffix\n" << output();
    EXPECT_TRUE(Contains(output(), "log: Topics updated.")) << output();

    ASSERT_TRUE(commands.WaitForLines(1, seconds(20))) << output();
    EXPECT_EQ(commands.Lines()[0], "plant/cmd 42");
    EXPECT_TRUE(PollUntil(
        [&] { return Contains(output(), "write cmd = \"42\": accepted, status 0"); }, seconds(20)))
        << output();

    // Ctrl-C: the loop ends and the driver is closed, which disconnects from the broker; the
    // status says it was interrupted, as a shell reports Ctrl-C.
    ASSERT_TRUE(tool.Running());
    kill(tool.Pid(), SIGINT);
    EXPECT_EQ(tool.WaitForExit(seconds(30)), 130) << output();
    EXPECT_TRUE(Contains(output(), "stop requested")) << output();
    EXPECT_TRUE(Contains(output(), "closing the driver")) << output();
    EXPECT_TRUE(Contains(output(), "log: Successful disconnection.")) << output();
}

// --ca-file with an absolute path: the driver joins AppPath and the CA file name, so the tool has
// to split the path for the broker's certificate to be trusted.
TEST(MqttHost, ReadsOverTlsWithCaFileAndStopsOnSigterm) {
    BrokerOptions tls;
    tls.tls = true;
    MosquittoBroker broker(tls);
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    PublishOptions retained;
    retained.qos = 1;
    retained.retain = true;
    ASSERT_TRUE(RunMosquittoPub(broker.TlsEndpoint(), "secure/level", "7.25", retained));

    TempDirectory directory("mqtthost");
    const std::string outputFile = directory.File("run-output");
    ChildProcess tool;
    ASSERT_TRUE(tool.Start({ToolPath(), "--station", broker.TlsStation(), "--header", "secure/",
                            "level", "--ca-file", broker.CaFile(), "--interval-ms", "100"},
                           outputFile));
    auto output = [&] { return ReadWholeFile(outputFile); };
    EXPECT_TRUE(
        PollUntil([&] { return Contains(output(), "\"7.25\"  quality 192 good"); }, seconds(20)))
        << output();
    EXPECT_TRUE(Contains(output(), "log: Successful connection with the Broker.")) << output();

    tool.Stop(SIGTERM, seconds(30));
    EXPECT_EQ(tool.ExitCode(), 128 + SIGTERM) << output();
    EXPECT_TRUE(Contains(output(), "closing the driver")) << output();
}

// A topic no broker takes is refused for its item alone: the others are read and shown all the
// same, cycle after cycle, and the refusal is reported on every cycle with its status.
TEST(MqttHost, ShowsEveryOtherItemWhenOneTopicIsRefused) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.IsRunning()) << broker.StartError();
    PublishOptions retained;
    retained.qos = 1;
    retained.retain = true;
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "plant/temp", "21.5", retained));
    ASSERT_TRUE(RunMosquittoPub(broker.Endpoint(), "plant/level", "7", retained));

    TempDirectory directory("mqtthost");
    const auto outcome =
        RunMqttHost({"--station", broker.Station(), "--header", "plant/", "temp", "bad\x01topic",
                     "level", "--cycles", "3", "--interval-ms", "300"},
                    directory);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "cycle 3: read start failed, status 3")) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "log: Subscription rejected by the Broker for topic"))
        << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "\"21.5\"  quality 192 good")) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "\"7\"     quality 192 good")) << outcome.output;
}

// Needs the driver's broker sessions: the connection attempt runs into the time-out.
TEST(MqttHost, ReportsReadFailureWhenNoBrokerListens) {
    TempDirectory directory("mqtthost");
    const auto outcome = RunMqttHost({"--station", "127.0.0.1:" + std::to_string(ClosedPort()),
                                      "--cycles", "1", "--timeout-ms", "1500", "item"},
                                     directory);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "read start failed, status 4")) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "closing the driver")) << outcome.output;
}

}  // namespace
}  // namespace testsupport
