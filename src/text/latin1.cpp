/*
 * Maps between UTF-16 text and one byte per character by keeping or restoring each unit's low
 * eight bits, so a unit above U+00FF loses its high byte.
 */
#include "text/latin1.h"

namespace mqttdrv {

std::string NarrowText(std::u16string_view wide) {
    std::string narrow(wide.size(), '\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        narrow[i] = static_cast<char>(static_cast<unsigned char>(wide[i] & 0xFFu));
    }
    return narrow;
}

std::u16string WidenText(std::string_view narrow, std::size_t maxChars) {
    const std::size_t limit = narrow.size() < maxChars ? narrow.size() : maxChars;
    // The zero is looked for only within the first limit bytes; e.g. "ab\0c" with maxChars 10
    // gives "ab".
    const std::size_t zero = narrow.substr(0, limit).find('\0');
    return WidenAll(narrow.substr(0, zero == std::string_view::npos ? limit : zero));
}

std::u16string WidenAll(std::string_view narrow) {
    std::u16string wide(narrow.size(), u'\0');
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(narrow[i]));
    }
    return wide;
}

}  // namespace mqttdrv
