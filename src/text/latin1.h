// 8-bit text, one byte per character, as payloads and the project's stored files carry it: each
// UTF-16 unit becomes one byte and back, Latin-1 style.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mqttdrv {

// Each UTF-16 unit becomes one byte, its low 8 bits.
std::string NarrowText(std::u16string_view wide);
// Each byte becomes the character of the same value (U+0000..U+00FF); stops at the first zero
// byte or after maxChars characters.
std::u16string WidenText(std::string_view narrow, std::size_t maxChars);
// Every byte, zero bytes included.
std::u16string WidenAll(std::string_view narrow);

}  // namespace mqttdrv
