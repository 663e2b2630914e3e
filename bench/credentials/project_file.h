// A project folder whose configuration file holds many stations, written with the same library
// calls as mqtt_credentials (running the tool once per station would take minutes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

struct LookedUpStation {
    std::string station;  // the last entry of the file
    std::string user;
    std::string password;
};

struct ProjectFileOutcome {
    bool ok = false;
    std::string error;
    std::uintmax_t fileBytes = 0;
};

// Writes <project>/config/mqtt.qdcf with `stationCount` entries; filler stations first, `last`
// as the final one. HOME and XDG_DATA_HOME must already point where the driver will look.
ProjectFileOutcome WriteProjectFile(const std::string& project, std::size_t stationCount,
                                    const LookedUpStation& last);

}  // namespace bench
