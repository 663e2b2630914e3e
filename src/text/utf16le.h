// UTF-16 little-endian bytes, as stored files and sealed values hold wide text on every system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mqttdrv {

// Two bytes per unit, low byte first; no terminator is added.
void AppendUtf16Le(std::u16string_view text, std::string& bytes);
void AppendUtf16Le(std::u16string_view text, std::vector<uint8_t>& bytes);
// Units from byte pairs up to the first zero unit; a trailing odd byte is ignored.
std::u16string ReadUtf16Le(std::string_view bytes);
std::u16string ReadUtf16Le(const std::vector<uint8_t>& bytes);
std::u16string ReadUtf16Le(const uint8_t* data, std::size_t size);

}  // namespace mqttdrv
