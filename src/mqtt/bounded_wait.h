// Polls a condition for at most a time limit. The tick difference is taken in unsigned 32-bit
// arithmetic so a wrap of the tick counter does no harm; a short pause between tests keeps a
// waiting host thread from burning a core without changing the limit.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace mqttdrv {

template <typename Condition>
bool WaitUntil(Condition&& condition, uint32_t timeoutMs) {
    const uint32_t start = platform::TickCountMs();
    for (;;) {
        if (condition()) return true;
        if (static_cast<uint32_t>(platform::TickCountMs() - start) > timeoutMs) return false;
        platform::PauseMs(1);
    }
}

}  // namespace mqttdrv
