#include "driver/driver_state.h"

namespace mqttdrv {

DriverState& TheDriverState() {
    // Constructed at load time (see below), so no entry point ever pays for or races on it.
    static DriverState state;
    return state;
}

namespace {
[[maybe_unused]] const DriverState& kConstructedAtLoad = TheDriverState();
}  // namespace

}  // namespace mqttdrv
