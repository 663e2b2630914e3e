// The read cycle: read starts collect the latest payloads, the read finish hands them to the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/item_address.h"

namespace mqttdrv {

struct DriverState;

struct ReadItems {
    std::u16string station;
    std::u16string header;
    const std::vector<std::u16string>* addresses = nullptr;  // not owned
    const std::vector<ItemTopic>* topics = nullptr;          // one per address, in order; not owned
    int32_t firstId = 0;
    int64_t expectedCount = 0;  // the host's count; a negative one fails after the loop
    std::u16string driverName;  // names the project configuration file
};

// Parses the station, looks up credentials, and for each item takes the cached value or
// subscribes the topic. 1 on success (status 0), 0 with the status word set on failure.
int32_t ReadGroupStart(DriverState& state, const ReadItems& items, int32_t* status);

// Fills count host records (192 bytes apart) from the last read start and logs whether anything
// arrived since the previous finish.
void ReadGroupFinish(DriverState& state, void* itemValueRecords, int32_t count);

}  // namespace mqttdrv
