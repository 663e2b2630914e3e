/*
 * Trims spaces and tabs from a TLS setting's text, then reads "1" or "true" as yes and "0" or
 * "false" as no, letter case ignored; any other text, blank included, gives no value.
 */
#include "tls/tls_flag.h"

#include "text/ascii_case.h"

namespace mqttdrv {

std::u16string TrimmedBlanks(const std::u16string& text) {
    const std::size_t first = text.find_first_not_of(u" \t");
    if (first == std::u16string::npos) return {};
    return text.substr(first, text.find_last_not_of(u" \t") - first + 1);
}

std::optional<bool> ReadTlsFlag(const std::u16string& text) {
    const std::u16string trimmed = TrimmedBlanks(text);
    if (trimmed == u"1" || EqualIgnoringAsciiCase<char16_t>(trimmed, u"true")) return true;
    if (trimmed == u"0" || EqualIgnoringAsciiCase<char16_t>(trimmed, u"false")) return false;
    return std::nullopt;
}

}  // namespace mqttdrv
