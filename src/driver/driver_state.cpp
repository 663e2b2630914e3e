#include "driver/driver_state.h"

namespace mqttdrv {

DriverState& TheDriverState() {
    // Created by the first entry point that needs it, not at load: the loader lock is held while a
    // DLL's static initialisers run, and nothing but trivial work may happen then. The compiler
    // makes the first use thread-safe. Never destroyed: the client library's threads may still
    // call back while the process exits or the host unloads the driver without closing it, and
    // they must not find a dead object.
    static DriverState* const state = new DriverState();
    return *state;
}

}  // namespace mqttdrv
