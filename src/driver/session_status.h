// The host's status code for what a session operation came to.
#pragma once

#include <cstdint>

#include "mqtt/session_outcome.h"

namespace mqttdrv {

int32_t StatusFor(SessionOutcome outcome);

// Logs why, for an outcome whose cause the library never reports (and so no other line tells).
void LogOutcomeCause(SessionOutcome outcome);

}  // namespace mqttdrv
