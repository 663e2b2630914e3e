// The command-line host's usage contract: its help, and the exit codes and messages for input it
// cannot use. No broker is involved, so these run on Windows too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mqtt_host_tool.h"
#include "support/test_files.h"

namespace testsupport {
namespace {

TEST(MqttHost, HelpDocumentsEveryOption) {
    TempDirectory directory("mqtthost");
    const auto outcome = RunMqttHost({"--help"}, directory);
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
        const auto outcome = RunMqttHost(c.args, directory);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.message << "\n" << outcome.output;
        EXPECT_TRUE(Contains(outcome.output, c.message)) << c.message << "\n" << outcome.output;
    }
}

}  // namespace
}  // namespace testsupport
