// Headers and item addresses from the host's worksheet. Joined (header + address, nothing in
// between) they name one MQTT topic, optionally followed by a payload format suffix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mqtt/payload_codec.h"

namespace mqttdrv {

// Topic and payload format of an item.
FormattedTopic ResolveTopic(std::u16string_view address, std::u16string_view header);

// Verdict on a header or address typed by the user.
struct ItemTextCheck {
    bool valid = false;
    // Text to write back over the user's text (never longer than it); nullopt leaves it alone.
    std::optional<std::u16string> rewritten;
};
// Rejects MQTT wildcards; upper-cases a format suffix typed in any case and otherwise writes the
// text back as the driver will see it (8-bit, at most 1023 characters).
ItemTextCheck CheckItemText(std::u16string_view text);

// An item reference "header:address", split at its first colon.
struct ItemReference {
    std::optional<std::string> header;  // absent without a colon at position 1 or later
    std::string address;                // later colons stay here
};
ItemReference SplitItemReference(std::u16string_view reference);

// Unit-by-unit order of two texts as unsigned 16-bit values: -1, 0 or 1.
int CompareItemText(std::u16string_view a, std::u16string_view b);

}  // namespace mqttdrv
