// The command-line host's usage contract: its help, and the exit codes and messages for input it
// cannot use. No broker is involved, so these run on Windows too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mqtt_host_tool.h"
#include "support/test_files.h"

namespace testsupport {
namespace {

// Runs --help alone and needs exit status 0. Besides every option name, the list holds "Exit
// status", "Ctrl-C" and "130", so the help must also describe the exit codes and the interrupt
// status.
TEST(MqttHost, HelpDocumentsEveryOption) {
    TempDirectory directory("mqtthost");
    const auto outcome = RunMqttHost({"--help"}, directory);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    for (const char* option :
         {"--station", "--header", "--worksheet", "--group-id", "--cycles", "--interval-ms",
          "--write", "--driver", "--settings", "--timeout-ms", "--client-id", "--ca-file",
          "--version", "--write-cycle", "Exit status", "Ctrl-C", "130"}) {
        EXPECT_TRUE(Contains(outcome.output, option)) << option;
    }
}

// Each case pairs a command line with an exit status and a message fragment. Status 2 is for a
// command line the host refuses; status 1 is for the two cases that fail only once a driver is
// loaded or opened.
TEST(MqttHost, RefusesBadInputWithUsageOrDriverStatus) {
    TempDirectory directory("mqtthost");
    // The JSON stops right after a key, so it cannot parse. Only the last case, which passes it as
    // --settings, uses it.
    WriteWholeFile(directory.File("broken.json"), "{\"BaudRate\": ");
    WriteWholeFile(directory.File("twice.worksheet"), "station=a\nstation=b\nx\n");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Most cases add --station h and an item a, so only the option under test is wrong. The
    // write-cycle case asks for cycle 3 of 2, and the message must name both numbers.
    const std::vector<Case> cases = {
        {{"--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"--station"}, 2, "--station needs a value"},
        {{"--cycles", "many", "--station", "h", "a"}, 2, "--cycles needs a whole number"},
        {{"--write", "novalue", "--station", "h", "a"}, 2, "--write needs ADDRESS=VALUE"},
        {{"--write", "a=1", "--write-cycle", "3", "--cycles", "2", "--station", "h", "a"},
         2,
         "--write-cycle 3 comes after the last of the 2 cycles"},
        {{"--driver-authentication", "yes", "--station", "h", "a"},
         2,
         "--driver-authentication needs 0 or 1"},
        {{"--worksheet", directory.File("missing")}, 2, "cannot read worksheet"},
        {{"--worksheet", directory.File("twice.worksheet")}, 2, "second station line"},
        {{"a"}, 2, "no station"},
        {{"--station", "h"}, 2, "no item addresses"},
        // The driver itself judges addresses and headers: wildcards cannot name an item.
        {{"--station", "h", "plant/+/temp"}, 2, "invalid address \"plant/+/temp\""},
        {{"--station", "h", "--header", "site/#", "a"}, 2, "invalid header"},
        {{"--station", "h", "--write", "x/#=1", "a"}, 2, "invalid address \"x/#\""},
        {{"--driver", directory.File("libNothing.so"), "--station", "h", "a"}, 1, "cannot load"},
        {{"--driver", DriverWithClientLibrary(directory), "--settings",
          directory.File("broken.json"), "--station", "h", "a"},
         1,
         "open failed, status -1 (the driver refused the settings document)"},
    };
    // Each case runs the tool afresh in the same directory. Case has no name, so the expected
    // message is streamed first to show which case failed.
    for (const auto& c : cases) {
        const auto outcome = RunMqttHost(c.args, directory);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.message << "\n" << outcome.output;
        EXPECT_TRUE(Contains(outcome.output, c.message)) << c.message << "\n" << outcome.output;
    }
}

// Every key the driver requires; '@' stands for the members a case puts at the end.
constexpr const char* kSettingsFile = R"({
  "CallOldInterrupt": 0, "EnableIR": 0, "BaudRate": 9600, "Long1": 60, "Long2": 0,
  "ControlRts": 0, "DataBits": 8, "Parity": 0, "Port": 0, "Retries": 3, "StopBits": 1,
  "VerifyCts": 0, "CustomSerialPort": "", "Station": "", "Str1": "", "Str2": "",
  "RxBufLen": 512, "TimeoutCts": 0, "TimeoutEndRx": 0, "TimeoutRxChar": 0,
  "TimeoutStartRx": 1500, "TxBufLen": 512, "DriverAuthentication": "0"@
})";

// Swaps the template's single '@' for members. Because '@' follows the last member, members must
// start with a comma to stay valid JSON, and an empty string gives settings without AppPath.
std::string SettingsWith(const std::string& members) {
    std::string text = kSettingsFile;
    return text.replace(text.find('@'), 1, members);
}

// Takes text by value and replaces the first occurrence of from. If from is absent, find returns
// npos and replace throws std::out_of_range.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// ASCII text as UTF-16LE bytes, with or without the byte order mark.
std::string Utf16Le(const std::string& ascii, bool mark) {
    // Appends a zero byte after each ASCII byte, low byte first. For example "ab" with the mark
    // becomes the six bytes FF FE 'a' 0 'b' 0.
    std::string bytes = mark ? "\xFF\xFE" : "";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(MqttHost, SaysWhyTheDriverRefusesASettingsFile) {
    TempDirectory directory("mqtthost");
    const std::string driver = DriverWithClientLibrary(directory);
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"single backslashes",
         SettingsWith(R"(, "AppPath": "C:\Plant")"),
         {"status -1", "line 6, column 87", "Invalid escape character",
          "doubled backslashes (\"C:\\\\Plant\")"}},
        {"trailing comma",
         SettingsWith(R"(, "AppPath": ".",)"),
         {"status -1", "line 7, column 1", "no comma after the last member"}},
        {"missing key", SettingsWith(""), {"status -1", "the required key \"AppPath\" is missing"}},
        {"key in another case",
         SettingsWith(R"(, "apppath": ".")"),
         {"status -1", "the required key \"AppPath\" is missing", "case-sensitive"}},
        {"wrong type",
         Replaced(SettingsWith(R"(, "AppPath": ".")"), R"("Port": 0)", R"("Port": "1883")"),
         {"status -1", "\"Port\" must be a JSON number without fraction"}},
        {"flag as a number",
         Replaced(SettingsWith(R"(, "AppPath": ".")"), R"("DriverAuthentication": "0")",
                  R"("DriverAuthentication": 0)"),
         {"status -1", "\"DriverAuthentication\" must be a JSON string"}},
        {"byte order mark",
         "\xEF\xBB\xBF" + SettingsWith(R"(, "AppPath": ".")"),
         {"removed the UTF-8 byte order mark", "opened, status 0"}},
        // Notepad's "Unicode", and the same without its byte order mark.
        {"UTF-16",
         Utf16Le(SettingsWith(R"(, "AppPath": ".")"), true),
         {"is UTF-16 little-endian text; save it as UTF-8"}},
        {"UTF-16 without a mark",
         Utf16Le(SettingsWith(R"(, "AppPath": ".")"), false),
         {"is UTF-16 little-endian text; save it as UTF-8"}},
    };
    // SCOPED_TRACE labels any failure with the case name. ASSERT_TRUE ends the test if the file
    // can't be written, since the run would otherwise read the previous case's file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(directory.File("settings.json"), c.text));
        const HostToolRun run =
            RunMqttHost({"--driver", driver, "--settings", directory.File("settings.json"),
                         "--station", "127.0.0.1:1", "--cycles", "1", "a"},
                        directory);
        for (const std::string& part : c.said) {
            EXPECT_TRUE(Contains(run.output, part)) << part << "\n" << run.output;
        }
    }
}

TEST(MqttHost, TheReleasesSampleSettingsOpen) {
    TempDirectory directory("mqtthost");
    const HostToolRun run =
        RunMqttHost({"--driver", DriverWithClientLibrary(directory), "--settings",
                     MQTTDRV_SAMPLE_SETTINGS, "--station", "127.0.0.1:1", "--cycles", "1", "a"},
                    directory);
    EXPECT_TRUE(Contains(run.output, "opened, status 0 (success)")) << run.output;
}

TEST(MqttHost, OptionsSetTheirKeysOverAnySettings) {
    TempDirectory directory("mqtthost");
    const std::string driver = DriverWithClientLibrary(directory);
    // AppPath missing from the file: the option supplies it. A wrong folder for the
    // authentication shows in the read start only, so the open succeeds both ways.
    ASSERT_TRUE(WriteWholeFile(directory.File("settings.json"), SettingsWith("")));
    const HostToolRun withFile =
        RunMqttHost({"--driver", driver, "--settings", directory.File("settings.json"),
                     "--app-path", directory.Path(), "--driver-authentication", "1", "--timeout-ms",
                     "100", "--station", "127.0.0.1:1", "--cycles", "1", "a"},
                    directory);
    EXPECT_TRUE(Contains(withFile.output, "opened, status 0")) << withFile.output;
    const HostToolRun builtIn =
        RunMqttHost({"--driver", driver, "--app-path", directory.Path(), "--driver-authentication",
                     "1", "--station", "127.0.0.1:1", "--cycles", "1", "--timeout-ms", "100", "a"},
                    directory);
    EXPECT_TRUE(Contains(builtIn.output, "opened, status 0")) << builtIn.output;
}

// The sheet starts with a UTF-8 byte order mark before its station line. The expected group line
// shows the station and header read without it.
TEST(MqttHost, WorksheetWithAByteOrderMarkAndValuesBeyondTheHostsLimit) {
    TempDirectory directory("mqtthost");
    ASSERT_TRUE(WriteWholeFile(directory.File("sheet.txt"),
                               "\xEF\xBB\xBFstation=127.0.0.1:1\nheader=plant/\ntemp\n"));
    // The write value is 1025 characters long. The run must still print a warning naming that
    // length; its exit status is not checked.
    const HostToolRun run = RunMqttHost(
        {"--driver", DriverWithClientLibrary(directory), "--worksheet", directory.File("sheet.txt"),
         "--cycles", "1", "--timeout-ms", "100", "--write", "long=" + std::string(1025, 'x')},
        directory);
    EXPECT_TRUE(Contains(run.output, "group 1: station \"127.0.0.1:1\", header \"plant/\""))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "warning: the value for long has 1025")) << run.output;
}

}  // namespace
}  // namespace testsupport
