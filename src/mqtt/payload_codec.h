// How an item's payload bytes become the text the host sees, and back. An item picks its format
// by an address suffix: "|STR" (or none) exchanges the bytes as 8-bit text (one byte per
// character, U+0000 to U+00FF), "|HEX" shows them as pairs of upper-case hexadecimal digits,
// "|UTF8" exchanges them as UTF-8, "|JSON<path>" exchanges one field of a UTF-8 JSON document
// (json_payload.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mqttdrv {

enum class PayloadFormat { Plain, Hex, Utf8, Json };

// Two upper-case digits per byte, high nibble first; no separators.
std::string EncodeHex(std::string_view bytes);
// Pairs of digits from "0123456789ABCDEF" back to bytes; nullopt on an odd length or any other
// character (lower case included: callers upper-case first).
std::optional<std::string> DecodeHex(std::string_view upperCasedText);

// Read direction: the text handed to the host for a received payload, at most maxUnits UTF-16
// units of whole characters, ending before the first U+0000 (where the host's text ends anyway).
// Never fails: ill-formed UTF-8 shows as U+FFFD.
std::u16string PayloadToHostText(std::string_view payload, PayloadFormat format,
                                 std::size_t maxUnits);

// Write direction, first half: the host's value text as the bytes ValueToPayload takes, 8-bit
// text for Plain and Hex, UTF-8 for Utf8 and Json. Nothing when the text holds a character above
// U+00FF and the format is 8-bit: its low byte alone would be a different character.
std::optional<std::string> HostValueToText(std::u16string_view hostText, PayloadFormat format);
// Write direction, second half: the payload for that text; nullopt when a Hex value is not a
// whole number of digit pairs.
std::optional<std::string> ValueToPayload(std::string_view valueText, PayloadFormat format);

}  // namespace mqttdrv
