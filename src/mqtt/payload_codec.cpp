#include "mqtt/payload_codec.h"

#include "text/ascii_case.h"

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

std::string PayloadToText(std::string_view payload, PayloadFormat format) {
    return format == PayloadFormat::Hex ? EncodeHex(payload) : std::string(payload);
}

std::optional<std::string> ValueToPayload(std::string_view valueText, PayloadFormat format) {
    if (format == PayloadFormat::Plain) return std::string(valueText);
    // Only a..z: bytes above 0x7F must not be folded by whatever locale the host runs in.
    return DecodeHex(UpperAscii(valueText));
}

}  // namespace mqttdrv
