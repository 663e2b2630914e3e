// A topic name as the protocol carries it: UTF-8, 1 to 65,535 bytes, and none of the characters
// that brokers refuse. Anything else would be sent anyway by the client library, and the broker
// would drop the whole connection for one bad item.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mqttdrv {

class MqttTopic {
  public:
    // Nothing for an empty text, one longer than 65,535 bytes in UTF-8, an unpaired surrogate,
    // U+0000, the control characters U+0001..U+001F and U+007F..U+009F, or a non-character.
    static std::optional<MqttTopic> FromText(std::u16string_view text);

    const std::string& Utf8() const { return utf8_; }

  private:
    explicit MqttTopic(std::string utf8) : utf8_(std::move(utf8)) {}
    std::string utf8_;
};

}  // namespace mqttdrv
