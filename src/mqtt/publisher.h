// Publishing one value. Runs on the host's thread; the confirmation arrives on the library's.
#pragma once

#include <cstdint>
#include <string>

#include "mqtt/payload_codec.h"

namespace mqttdrv {

struct DriverState;

// Connects the URI's client when needed (never with credentials) and publishes the value with the
// station's QoS and retain flag. Returns 0 (status 0) or a nonzero code with the status word set
// (6, 10, 5, 4, 11 or 2).
int PublishValue(DriverState& state, const std::string& brokerUri, const std::string& topic,
                 const std::string& valueText, PayloadFormat format, int32_t* status);

}  // namespace mqttdrv
