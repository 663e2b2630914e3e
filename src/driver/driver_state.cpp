#include "driver/driver_state.h"

#include <atomic>
#include <new>
#include <utility>

namespace mqttdrv {

namespace {

// Constant-initialised: nothing of the driver runs while it loads (the Windows loader lock is held
// then, and only trivial work is safe).
std::atomic<DriverState*> created{nullptr};

}  // namespace

DriverState& TheDriverState() {
    // Created by the first entry point that needs it, in static storage rather than on the heap;
    // the compiler makes the first use thread-safe. Never destroyed: the client library's threads
    // may still call back while the process exits or the host unloads the driver without closing
    // it, and they must not find a dead object.
    alignas(DriverState) static unsigned char storage[sizeof(DriverState)];
    static DriverState* const state = [] {
        DriverState* made = new (storage) DriverState();
        created.store(made);
        return made;
    }();
    return *state;
}

void DriverState::ReleaseAtUnload() {
    if (!sessions.ReleaseIfNoClients()) return;
    ReleaseValue(groups);
    ReleaseValue(readResults);
    ReleaseValue(credentialCausesTold);
    ReleaseValue(wideValueRefusedTopic);
    ReleaseValue(jsonWriteRefusedItem);
    ReleaseValue(jsonPaths);
    ReleaseValue(jsonItemCausesTold);
    ReleaseValue(utf8HintedTopics);
    ReleaseValue(settingsAsRead);
    ReleaseValue(settingsAsApplied);
}

namespace {

// Runs when the library is unloaded (possible only until it has bound the client library, which
// pins it) or the process ends: what a close keeps by design is released too. A destructor
// function, not a static object, so that nothing has to be registered while the library loads.
__attribute__((destructor)) void ReleaseWhenUnloaded() {
    try {
        if (DriverState* state = created.load()) state->ReleaseAtUnload();
    } catch (...) {
    }
}

}  // namespace

}  // namespace mqttdrv
