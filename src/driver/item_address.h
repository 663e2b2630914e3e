// Headers and item addresses from the host's worksheet. Joined (header + address, nothing in
// between) they name one MQTT topic, optionally followed by a payload format suffix. Texts stay
// as the user typed them; only the suffix is ever rewritten.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mqtt/json_payload.h"
#include "mqtt/mqtt_topic.h"
#include "mqtt/payload_codec.h"

namespace mqttdrv {

struct FormattedTopic {
    std::u16string topic;
    PayloadFormat format = PayloadFormat::Plain;
    std::u16string jsonPath;  // Json: the path as typed after "|JSON"
};

// Topic and payload format of an item: a trailing "|STR", "|HEX" or "|UTF8" (exact case) is the
// format; so is "|JSON" followed by a path ('$' or '/' first), the topic being everything before
// it.
FormattedTopic ResolveTopic(std::u16string_view address, std::u16string_view header);

// Compiled paths by their text, for items that are resolved anew at every call (a read start that
// names its items itself, a write): a path is compiled once, not at every read.
using JsonPathCache = std::unordered_map<std::u16string, std::shared_ptr<const JsonPath>>;

// An item's topic as the protocol carries it (nothing when no broker takes it), and its payload
// format.
struct ItemTopic {
    std::optional<MqttTopic> topic;
    PayloadFormat format = PayloadFormat::Plain;
    std::u16string jsonPathText;               // Json: the path as typed
    std::shared_ptr<const JsonPath> jsonPath;  // Json: compiled; null when malformed
};
ItemTopic ResolveItemTopic(std::u16string_view address, std::u16string_view header,
                           JsonPathCache* paths = nullptr);
// The compiled path for a text, from the cache when it holds it (a null cache compiles).
std::shared_ptr<const JsonPath> CompiledJsonPath(const std::u16string& text, JsonPathCache* paths);

// Verdict on a header or address typed by the user.
struct ItemTextCheck {
    bool valid = false;
    // Text to write back over the user's text (never longer than it); nullopt leaves it alone.
    std::optional<std::u16string> rewritten;
};
// Rejects the MQTT wildcards '+' and '#' in the topic, and a malformed JSON path; upper-cases a
// format suffix typed in any case (the path stays as typed) and cuts the text to the 1023
// characters a worksheet cell holds.
enum class ItemText { Header, Address };
ItemTextCheck CheckItemText(std::u16string_view text, ItemText kind = ItemText::Address);

// An item reference "header:address", split at its first colon.
struct ItemReference {
    std::optional<std::u16string> header;  // absent without a colon at position 1 or later
    std::u16string address;                // later colons stay here
};
ItemReference SplitItemReference(std::u16string_view reference);

// Unit-by-unit order of two texts as unsigned 16-bit values: -1, 0 or 1.
int CompareItemText(std::u16string_view a, std::u16string_view b);

}  // namespace mqttdrv
