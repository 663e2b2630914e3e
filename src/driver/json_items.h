// Items whose address ends in "|JSON<path>": one field of their topic's JSON document, read from
// the topic's one parse per message, and written as a document holding that field alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "driver/item_address.h"
#include "mqtt/topic_cache.h"

namespace mqttdrv {

struct DriverState;

// The field's text (UTF-8) of a JSON item whose topic has received a message. Nothing when there
// is none to give (no such field, null, a payload that is not JSON, a malformed path); the item
// then reads as if nothing had arrived, and its cause is logged once until it changes.
std::optional<std::string> ReadJsonItem(DriverState& state, const std::string& brokerUri,
                                        const ItemTopic& item, TopicValue& cached,
                                        std::u16string_view address, std::u16string_view header);

// The document a write to a JSON item publishes: only the named field, in the objects its path
// names. Nothing, with the cause logged once while the same item keeps being refused, when the
// path is malformed or holds an array index.
std::optional<std::string> JsonWriteDocument(DriverState& state, const FormattedTopic& item,
                                             std::u16string_view value);

}  // namespace mqttdrv
