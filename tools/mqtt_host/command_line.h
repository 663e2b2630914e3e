// What the command-line host is asked to do: options, worksheet file, settings document.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mqtthost {

struct WriteRequest {
    std::string address;
    std::string value;
};

struct HostOptions {
    bool help = false;
    bool version = false;
    std::string driverPath;    // empty: the library next to the tool, then the build tree's lib/
    std::string settingsFile;  // empty: built-in settings document
    std::optional<long> timeoutMs;
    std::optional<std::string> clientId;
    std::string caFile;
    std::optional<std::string> appPath;
    std::optional<bool> driverAuthentication;
    std::string worksheetFile;
    std::optional<std::string> station;
    std::optional<std::string> header;
    std::vector<std::string> addresses;
    int groupId = 1;
    long intervalMs = 1000;
    long cycles = 0;  // 0: until interrupted
    std::vector<WriteRequest> writes;
    long writeCycle = 1;  // the writes follow this read cycle
};

struct ParsedCommandLine {
    std::optional<HostOptions> options;  // empty on a usage error
    std::string error;
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText(const std::string& program);
std::string VersionText(const std::string& program);

// A worksheet: "station=...", "header=..." and one address per line; '#' starts a comment line.
// Station and header given on the command line win; the worksheet's addresses come first.
bool ApplyWorksheet(const std::string& text, HostOptions& options, std::string& error);

}  // namespace mqtthost
