// Secret input for the command-line tools: passwords and pass phrases never travel on a command
// line, where other users could see them in the process list.
#pragma once

#include <optional>
#include <string>

namespace mqttdrv::platform {

// True when standard input is a terminal (someone types).
bool StandardInputIsTerminal();

// One line from standard input, without its line end. On a terminal the prompt goes to standard
// error and typing is not echoed. Nothing at end of input with no characters, or on a read error.
std::optional<std::string> ReadSecretLine(const std::string& prompt);

}  // namespace mqttdrv::platform
