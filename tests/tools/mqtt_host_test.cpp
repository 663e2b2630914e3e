// The command-line host run as a program: its usage contract, its exit codes, and a real run
// against a broker (read cycles, a write, a clean stop on SIGINT).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_clients.h"

namespace testsupport {
namespace {

using std::chrono::seconds;

// The tool is built into tools/mqtt_host/ of the build tree whose lib/ holds the driver.
std::string ToolPath() {
    const std::string driver = MQTTDRV_DRIVER_LIBRARY;
    const std::string lib = driver.substr(0, driver.find_last_of('/'));
    return lib.substr(0, lib.find_last_of('/')) + "/tools/mqtt_host/mqtt_host";
}

struct Outcome {
    std::optional<int> exitCode;
    std::string output;
};

Outcome RunTool(const std::vector<std::string>& args, const TempDirectory& directory) {
    std::vector<std::string> argv = {ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string outputFile = directory.File("tool-output");
    WriteWholeFile(outputFile, "");
    Outcome outcome;
    outcome.exitCode = RunProgram(argv, outputFile, seconds(60));
    outcome.output = ReadWholeFile(outputFile);
    return outcome;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(MqttHost, HelpDocumentsEveryOption) {
    TempDirectory directory("mqtthost");
    const auto outcome = RunTool({"--help"}, directory);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    for (const char* option : {"--station", "--header", "--worksheet", "--group-id", "--cycles",
                               "--interval-ms", "--write", "--driver", "--settings", "--timeout-ms",
                               "--client-id", "--ca-file", "Exit status", "Ctrl-C"}) {
        EXPECT_TRUE(Contains(outcome.output, option)) << option;
    }
}

TEST(MqttHost, RefusesBadInputWithUsageOrDriverStatus) {
    TempDirectory directory("mqtthost");
    WriteWholeFile(directory.File("broken.json"), "{\"BaudRate\": ");
    WriteWholeFile(directory.File("twice.worksheet"), "station=a\nstation=b\nx\n");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"--station"}, 2, "--station needs a value"},
        {{"--cycles", "many", "--station", "h", "a"}, 2, "--cycles needs a whole number"},
        {{"--write", "novalue", "--station", "h", "a"}, 2, "--write needs ADDRESS=VALUE"},
        {{"--settings", "x.json", "--timeout-ms", "100", "--station", "h", "a"},
         2,
         "cannot be combined"},
        {{"--worksheet", directory.File("missing")}, 2, "cannot read worksheet"},
        {{"--worksheet", directory.File("twice.worksheet")}, 2, "second station line"},
        {{"a"}, 2, "no station"},
        {{"--station", "h"}, 2, "no item addresses"},
        // The driver itself judges addresses and headers: wildcards cannot name an item.
        {{"--station", "h", "plant/+/temp"}, 2, "invalid address \"plant/+/temp\""},
        {{"--station", "h", "--header", "site/#", "a"}, 2, "invalid header"},
        {{"--station", "h", "--write", "x/#=1", "a"}, 2, "invalid address \"x/#\""},
        {{"--driver", directory.File("libNothing.so"), "--station", "h", "a"}, 1, "cannot load"},
        {{"--settings", directory.File("broken.json"), "--station", "h", "a"},
         1,
         "open failed, status -1 (the settings document was rejected)"},
    };
    for (const auto& c : cases) {
        const auto outcome = RunTool(c.args, directory);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.message << "\n" << outcome.output;
        EXPECT_TRUE(Contains(outcome.output, c.message)) << c.message << "\n" << outcome.output;
    }
}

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

    // Ctrl-C: the loop ends and the driver is closed, which disconnects from the broker.
    ASSERT_TRUE(tool.Running());
    kill(tool.Pid(), SIGINT);
    EXPECT_EQ(tool.WaitForExit(seconds(30)), 0) << output();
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
    EXPECT_EQ(tool.ExitCode(), 0) << output();
    EXPECT_TRUE(Contains(output(), "closing the driver")) << output();
}

// Needs the driver's broker sessions: the connection attempt runs into the time-out.
TEST(MqttHost, ReportsReadFailureWhenNoBrokerListens) {
    TempDirectory directory("mqtthost");
    const auto outcome = RunTool({"--station", "127.0.0.1:" + std::to_string(ClosedPort()),
                                  "--cycles", "1", "--timeout-ms", "1500", "item"},
                                 directory);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "read start failed, status 4")) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "closing the driver")) << outcome.output;
}

}  // namespace
}  // namespace testsupport
