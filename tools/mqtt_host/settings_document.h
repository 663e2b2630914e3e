// The settings document the command-line host opens the driver with, and what it tells the user
// when the driver refuses it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"

namespace mqtthost {

// The settings file's text (or, without one, built-in settings with every key the driver
// requires) with the keys the options name set over it. A text that is no JSON object is handed
// over as it is: the driver refuses it, and ExplainRefusedSettings says why.
std::u16string SettingsDocument(const std::optional<std::string>& fileText,
                                const HostOptions& options);

// Why the driver's settings reader refuses `document`, in lines for a person: the JSON error
// with its line and column, the missing key, or the key of the wrong type; with a hint for the
// usual slips. Empty when the reader takes the document.
std::vector<std::string> ExplainRefusedSettings(const std::u16string& document);

}  // namespace mqtthost
