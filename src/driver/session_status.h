// The host's status code for what a session operation came to.
#pragma once

#include <cstdint>

#include "mqtt/session_outcome.h"

namespace mqttdrv {

int32_t StatusFor(SessionOutcome outcome);

// Logs why, where the outcome carries a cause line or is one the library never reports.
void LogOutcomeCause(const SessionResult& result);

}  // namespace mqttdrv
