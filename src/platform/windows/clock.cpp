/*
 * Windows clock primitives: a millisecond tick count, local wall time as 100-nanosecond FILETIME
 * ticks, and a plain sleep.
 */
#include "platform/clock.h"

#include <windows.h>

namespace mqttdrv::platform {

uint32_t TickCountMs() { return GetTickCount(); }

uint64_t LocalTimeAsFileTime() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    FILETIME stamp{};
    // Zero stands for a failed conversion.
    if (!SystemTimeToFileTime(&local, &stamp)) return 0;
    return (static_cast<uint64_t>(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime;
}

void PauseMs(unsigned milliseconds) { Sleep(milliseconds); }

}  // namespace mqttdrv::platform
