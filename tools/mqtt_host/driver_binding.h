// The driver library as a host holds it: loaded by path, entry points found by their names.
#pragma once

#include <string>

#include "mqtt_driver/udrv.h"
#include "mqtt_driver/udrv_entry_points.h"

namespace mqtthost {

// One slot per entry point, named as the entry point, from the one list of their names.
struct DriverEntryPoints {
#define MQTTHOST_ENTRY_POINT_SLOT(name) decltype(&::name) name = nullptr;
    UDRV_ENTRY_POINTS(MQTTHOST_ENTRY_POINT_SLOT)
#undef MQTTHOST_ENTRY_POINT_SLOT
};

class DriverBinding {
  public:
    DriverBinding() = default;
    DriverBinding(const DriverBinding&) = delete;
    DriverBinding& operator=(const DriverBinding&) = delete;
    ~DriverBinding();  // unloads the library

    // Loads the library and finds all 19 entry points; on failure `error` says what is missing.
    bool Load(const std::string& path, std::string& error);
    const DriverEntryPoints& Api() const { return api_; }

  private:
    void* handle_ = nullptr;
    DriverEntryPoints api_;
};

// Where the driver library (libMQTT.so, MQTT.dll) is when no path is given: next to the
// executable, else in the folder above, else in the build tree's lib/ two levels up. Empty when
// none has it.
std::string DefaultDriverPath();

}  // namespace mqtthost
