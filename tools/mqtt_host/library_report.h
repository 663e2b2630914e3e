// Why the driver could not bind the MQTT client library (open status 1), told the way the driver
// looks for it. The driver itself only reports the status.
#pragma once

#include <string>
#include <vector>

namespace mqtthost {

// The places the driver tries, in its order, and for each: no file, or the file's word size
// against this program's, whether it loads, which entry points it lacks, and whether it has TLS.
std::vector<std::string> ExplainClientLibrary(const std::string& driverPath);

// 32 or 64 for an ELF or PE library file, 0 when the file is neither (or cannot be read).
int LibraryWordSize(const std::string& path);

}  // namespace mqtthost
