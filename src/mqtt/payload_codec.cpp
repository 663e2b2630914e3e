#include "mqtt/payload_codec.h"

#include <algorithm>

#include "text/ascii_case.h"
#include "text/latin1.h"
#include "text/utf8.h"

namespace mqttdrv {
namespace {

constexpr std::string_view kDigits = "0123456789ABCDEF";

// Value of an upper-case hexadecimal digit, or -1.
int DigitValue(char c) {
    const auto position = kDigits.find(c);
    return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

}  // namespace

std::string EncodeHex(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0Fu]);
    }
    return text;
}

std::optional<std::string> DecodeHex(std::string_view upperCasedText) {
    if (upperCasedText.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(upperCasedText.size() / 2);
    for (std::size_t i = 0; i < upperCasedText.size(); i += 2) {
        const int high = DigitValue(upperCasedText[i]);
        const int low = DigitValue(upperCasedText[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

std::u16string PayloadToHostText(std::string_view payload, PayloadFormat format,
                                 std::size_t maxUnits) {
    switch (format) {
        case PayloadFormat::Hex:
            return WidenText(EncodeHex(payload), maxUnits);
        case PayloadFormat::Utf8:
        case PayloadFormat::Json:  // the whole document; an item's field is read elsewhere
            // No multi-byte sequence holds a zero byte, so the text ends where the payload's
            // first zero byte is.
            return Utf8ToWideLenient(payload.substr(0, payload.find('\0')), maxUnits);
        case PayloadFormat::Plain:
            break;
    }
    return WidenText(payload, maxUnits);
}

std::optional<std::string> HostValueToText(std::u16string_view hostText, PayloadFormat format) {
    if (format == PayloadFormat::Utf8 || format == PayloadFormat::Json) {
        return WideToUtf8(hostText);
    }
    const bool eightBit =
        std::all_of(hostText.begin(), hostText.end(), [](char16_t c) { return c <= 0xFF; });
    if (!eightBit) return std::nullopt;
    return NarrowText(hostText);
}

std::optional<std::string> ValueToPayload(std::string_view valueText, PayloadFormat format) {
    if (format != PayloadFormat::Hex) return std::string(valueText);
    // Only a..z: bytes above 0x7F must not be folded by whatever locale the host runs in.
    return DecodeHex(UpperAscii(valueText));
}

}  // namespace mqttdrv
