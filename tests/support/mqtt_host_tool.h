// Runs the built mqtt_host program, as a user or a test of its behaviour does.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace testsupport {

// The mqtt_host program of this build.
std::string MqttHostPath();

// A driver that finds a client library, for --driver: on Windows a copy of MQTT.dll in
// `directory` with the functional double beside it; on Linux the build's driver, which finds the
// system's library.
std::string DriverWithClientLibrary(const TempDirectory& directory);

struct HostToolRun {
    std::optional<int> exitCode;  // nothing when it could not be run to its end
    std::string output;           // standard output and standard error together, lines end in LF
};

// Runs it with `arguments` to its end (killed after `timeout`); its output goes through a file in
// `directory`.
HostToolRun RunMqttHost(const std::vector<std::string>& arguments, const TempDirectory& directory,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace testsupport
