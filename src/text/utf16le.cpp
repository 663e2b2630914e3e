/*
 * Writes and reads UTF-16 text as little-endian byte pairs, for string and byte-vector buffers
 * alike, through one template per direction. Reading stops at the first zero unit, so a terminator
 * and anything after it are dropped.
 */
#include "text/utf16le.h"

namespace mqttdrv {
namespace {

template <typename Bytes>
void Append(std::u16string_view text, Bytes& bytes) {
    using Byte = typename Bytes::value_type;
    // Room for two bytes per unit on top of what the buffer already holds; existing bytes are
    // kept.
    bytes.reserve(bytes.size() + text.size() * 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<Byte>(unit & 0xFFu));
        bytes.push_back(static_cast<Byte>(unit >> 8));
    }
}

template <typename Byte>
std::u16string Read(const Byte* data, std::size_t size) {
    std::u16string text;
    // i + 1 < size leaves out a trailing odd byte; e.g. bytes 41 00 42 give just "A".
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<uint8_t>(data[i]) |
                                                (static_cast<uint8_t>(data[i + 1]) << 8));
        if (unit == 0) break;
        text += unit;
    }
    return text;
}

}  // namespace

void AppendUtf16Le(std::u16string_view text, std::string& bytes) { Append(text, bytes); }
void AppendUtf16Le(std::u16string_view text, std::vector<uint8_t>& bytes) { Append(text, bytes); }

std::u16string ReadUtf16Le(std::string_view bytes) { return Read(bytes.data(), bytes.size()); }
std::u16string ReadUtf16Le(const std::vector<uint8_t>& bytes) {
    return Read(bytes.data(), bytes.size());
}

std::u16string ReadUtf16Le(const uint8_t* data, std::size_t size) { return Read(data, size); }

}  // namespace mqttdrv
