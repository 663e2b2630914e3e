/*
 * Converts between host UTF-16 and one-byte text unit by unit; characters above U+00FF lose their
 * high bits.
 */
#include "mqtt/text_conversion.h"

namespace mqttdrv {

std::string NarrowText(std::u16string_view wide) {
    std::string narrow(wide.size(), '\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // U+20AC, for instance, becomes byte 0xAC.
        narrow[i] = static_cast<char>(static_cast<unsigned char>(wide[i] & 0xFFu));
    }
    return narrow;
}

std::string NarrowText(const char16_t* wide) { return NarrowText(HostText(wide)); }

std::u16string WidenText(std::string_view narrow, std::size_t maxChars) {
    std::u16string wide;
    // Reserves no more than the output can hold; a zero byte can end it sooner.
    const std::size_t limit = narrow.size() < maxChars ? narrow.size() : maxChars;
    wide.reserve(limit);
    for (std::size_t i = 0; i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(narrow[i]);
        if (byte == 0) break;
        wide.push_back(static_cast<char16_t>(byte));
    }
    return wide;
}

std::u16string_view HostText(const char16_t* text) {
    return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

}  // namespace mqttdrv
