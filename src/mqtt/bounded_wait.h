// Polls a condition for at most a time limit. The tick difference is taken in unsigned 32-bit
// arithmetic so a wrap of the tick counter does no harm. A pause between tests keeps a waiting
// host thread from burning a core without changing the limit: 1 ms at first, so that a quick
// outcome (a connect on loopback takes about 10 ms) is seen at once, then 5 ms, since each wake-up
// costs the thread tens of microseconds and a long wait at 1 ms came to about 5 % of a core.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace mqttdrv {

template <typename Condition>
bool WaitUntil(Condition&& condition, uint32_t timeoutMs) {
    constexpr uint32_t kQuickPhaseMs = 50;
    const uint32_t start = platform::TickCountMs();
    for (;;) {
        if (condition()) return true;
        const auto waited = static_cast<uint32_t>(platform::TickCountMs() - start);
        if (waited > timeoutMs) return false;
        platform::PauseMs(waited < kQuickPhaseMs ? 1 : 5);
    }
}

}  // namespace mqttdrv
