#include "driver/driver_state.h"

#include <new>
#include <utility>

namespace mqttdrv {

DriverState& TheDriverState() {
    // Never destroyed: the client library's threads may still call back while the process exits
    // or the host unloads the driver without closing it, and they must not find a dead object.
    // Built in static storage rather than on the heap, so that an unloaded driver leaks nothing.
    alignas(DriverState) static unsigned char storage[sizeof(DriverState)];
    static DriverState* const state = new (storage) DriverState();
    return *state;
}

void DriverState::ReleaseAtUnload() {
    if (!sessions.ReleaseIfNoClients()) return;
    ReleaseValue(groups);
    ReleaseValue(readResults);
    ReleaseValue(station);
    ReleaseValue(settingsAsRead);
    ReleaseValue(settingsAsApplied);
}

namespace {

// Created when the library is loaded, so no entry point pays for the state or races to create
// it; destroyed when the library is unloaded or the process ends.
struct LoadedDriver {
    LoadedDriver() { TheDriverState(); }
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;
    ~LoadedDriver() {
        try {
            TheDriverState().ReleaseAtUnload();
        } catch (...) {
        }
    }
};
const LoadedDriver kLoadedDriver;

}  // namespace

}  // namespace mqttdrv
