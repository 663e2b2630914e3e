// Base64 as PEM files carry it: the body of each "-----BEGIN ...-----" block.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mqttdrv {

// Blanks and line breaks are skipped; nothing for any other character outside the alphabet or
// for padding in the wrong place.
std::optional<std::string> Base64Decode(std::string_view text);
// Lines of 64 characters, each ending in a line feed, as PEM writes them.
std::string Base64EncodeLines(std::string_view bytes);

}  // namespace mqttdrv
