#include "mqtt/mqtt_topic.h"

#include "text/utf8.h"

namespace mqttdrv {
namespace {

constexpr std::size_t kMaxTopicBytes = 65535;  // the length field of a UTF-8 string is 16 bits

bool BrokersRefuse(char32_t cp) {
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;  // U+0000 and control characters
    if (cp >= 0xFDD0 && cp <= 0xFDEF) return true;              // non-characters
    return (cp & 0xFFFEu) == 0xFFFEu;                           // U+xFFFE and U+xFFFF
}

}  // namespace

std::optional<MqttTopic> MqttTopic::FromText(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    std::string utf8;
    utf8.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<char32_t> cp = NextCodePoint(text, i);
        if (!cp || BrokersRefuse(*cp)) return std::nullopt;
        AppendUtf8(*cp, utf8);
    }
    if (utf8.size() > kMaxTopicBytes) return std::nullopt;
    return MqttTopic(std::move(utf8));
}

}  // namespace mqttdrv
