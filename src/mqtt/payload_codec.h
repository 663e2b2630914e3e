// How an item's payload bytes become the text the host sees, and back. An item picks one of two
// formats by an address suffix: "|STR" (or none) exchanges the bytes as 8-bit text, "|HEX" shows
// them as pairs of upper-case hexadecimal digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mqttdrv {

enum class PayloadFormat { Plain, Hex };

// Two upper-case digits per byte, high nibble first; no separators.
std::string EncodeHex(std::string_view bytes);
// Pairs of digits from "0123456789ABCDEF" back to bytes; nullopt on an odd length or any other
// character (lower case included: callers upper-case first).
std::optional<std::string> DecodeHex(std::string_view upperCasedText);

// Read direction: the 8-bit text handed to the host for a received payload.
std::string PayloadToText(std::string_view payload, PayloadFormat format);
// Write direction: the payload for the host's value text (already narrowed); nullopt when a Hex
// value is not a whole number of digit pairs.
std::optional<std::string> ValueToPayload(std::string_view valueText, PayloadFormat format);

}  // namespace mqttdrv
