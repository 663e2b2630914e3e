#include "driver/driver_state.h"

namespace mqttdrv {

DriverState& TheDriverState() {
    // Never destroyed: the client library's threads may still call back while the process exits
    // or the host unloads the driver without closing it, and they must not find a dead object.
    static DriverState* const state = new DriverState();
    return *state;
}

namespace {
// Created when the library is loaded, so no entry point pays for it or races to create it.
[[maybe_unused]] const DriverState& kCreatedAtLoad = TheDriverState();
}  // namespace

}  // namespace mqttdrv
