// UTF-8, the text of MQTT topics, client identifiers and credentials, of POSIX file names,
// command lines and terminals, against the driver's UTF-16.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mqttdrv {

// Nothing for bytes that are not well-formed UTF-8.
std::optional<std::u16string> Utf8ToWide(std::string_view utf8);
// Every byte string as text, for text that is shown, never stored: each ill-formed sequence (its
// longest well-formed start, or one byte) becomes U+FFFD. At most maxUnits UTF-16 units, and only
// whole characters: a character whose surrogate pair would not fit is left out with everything
// after it.
std::u16string Utf8ToWideLenient(std::string_view utf8,
                                 std::size_t maxUnits = std::u16string::npos);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::u16string_view wide);
// Nothing when the text holds an unpaired surrogate: a text that must arrive exactly as typed.
std::optional<std::string> WideToUtf8Strict(std::u16string_view wide);

// Well-formed UTF-8 with at least one character beyond ASCII: what an 8-bit item would show
// byte by byte (a degree sign as two characters). Latin-1 text with bytes above 0x7F is hardly
// ever well-formed UTF-8 as well.
bool IsMultiByteUtf8(std::string_view bytes);

// Appends one code point (at most U+10FFFF) as UTF-8.
void AppendUtf8(char32_t cp, std::string& utf8);

// The code point starting at `index`, which moves past it; nothing (index past the unit) for an
// unpaired surrogate.
std::optional<char32_t> NextCodePoint(std::u16string_view wide, std::size_t& index);

}  // namespace mqttdrv
