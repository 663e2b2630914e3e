// Groups registered by the host and the results of the last read start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/item_address.h"

namespace mqttdrv {

struct TagGroup {
    std::u16string header;
    std::u16string station;  // parsed anew at every read of the group
    std::vector<std::u16string> addresses;
    // The items' topics, worked out at the group's first read: header and addresses never change.
    std::vector<ItemTopic> topics;
};

struct ReadResult {
    std::u16string text;  // the payload as the host's text; empty when nothing has arrived
    PayloadFormat format = PayloadFormat::Plain;
    int32_t updated = 0;
    int32_t firstId = 0;
    int32_t itemIndex = 0;
};

using ReadResultList = std::vector<ReadResult>;

}  // namespace mqttdrv
