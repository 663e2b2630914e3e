// Time as the driver needs it: a wrapping millisecond tick count, local wall-clock time as a
// FILETIME, and a short pause for polling loops.
#pragma once

#include <cstdint>

namespace mqttdrv::platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the Windows tick count.
uint32_t TickCountMs();
// Local wall-clock time (no conversion to UTC) in 100-ns units since 1601-01-01.
uint64_t LocalTimeAsFileTime();
// Gives up the processor for about this many milliseconds.
void PauseMs(unsigned milliseconds);

}  // namespace mqttdrv::platform
