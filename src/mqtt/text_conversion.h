// The two conversions that carry all text between the host's wide text and the 8-bit text of the
// client library: one byte per UTF-16 unit and back, Latin-1 style.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mqttdrv {

// Each UTF-16 unit becomes one byte, its low 8 bits.
std::string NarrowText(std::u16string_view wide);
// Narrows a zero-terminated host text; null is the empty text.
std::string NarrowText(const char16_t* wide);
// Each byte becomes the character of the same value (U+0000..U+00FF); stops at the first zero
// byte or after maxChars characters.
std::u16string WidenText(std::string_view narrow, std::size_t maxChars);

// A zero-terminated host text as a view; null is the empty text.
std::u16string_view HostText(const char16_t* text);

}  // namespace mqttdrv
