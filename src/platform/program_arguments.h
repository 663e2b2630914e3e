// A command-line tool's arguments as UTF-8 text, the text the tools work in on every system.
#pragma once

#include <string>
#include <vector>

namespace mqttdrv::platform {

// The arguments after the program name. POSIX hands them over as they were typed (UTF-8 in any
// usual locale); Windows passes argv in the ANSI code page, which cannot hold every character, so
// there they come from the wide command line instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace mqttdrv::platform
