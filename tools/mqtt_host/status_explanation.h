// What the driver's status codes mean to the person running the host, and who refused: the
// driver itself, the MQTT client library, or the broker.
#pragma once

#include <cstdint>
#include <string>

namespace mqtthost {

// "4 (no broker connection: ...)": the code and its explanation, for one line.
std::string StatusText(int32_t status);

// A further hint for a status on an ssl:// station; empty when there is none.
std::string TlsStationHint(int32_t status);

}  // namespace mqtthost
