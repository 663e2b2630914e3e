// The command line of mqtt_credentials.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace credentialstool {

enum class Command { Help, Version, Set, Remove, List, PassPhrase };

struct Options {
    Command command = Command::Help;
    std::string project;
    std::string driver = "mqtt";
    std::string station;
    std::optional<std::string> user;
    bool shared = false;
    bool defaultKey = false;
    bool replace = false;
};

// Nothing, with a message in `error`, for a command line that cannot be used.
std::optional<Options> ParseCommandLine(const std::vector<std::string>& arguments,
                                        std::string& error);

std::string UsageText();
std::string VersionText();  // "mqtt_credentials 1.5.0"

}  // namespace credentialstool
