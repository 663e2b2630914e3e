// UTF-8, the text of POSIX file names, command lines and terminals, against the driver's UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mqttdrv::platform {

// Nothing for bytes that are not well-formed UTF-8.
std::optional<std::u16string> Utf8ToWide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::u16string_view wide);

}  // namespace mqttdrv::platform
