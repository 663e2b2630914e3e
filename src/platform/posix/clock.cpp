/*
 * POSIX clock: a monotonic millisecond count cut to 32 bits, a local FILETIME built from the
 * real-time clock plus the zone offset, and a sleep that survives signals.
 */
#include "platform/clock.h"

#include <time.h>

namespace mqttdrv::platform {

uint32_t TickCountMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so 4294967296 ms reads as 0.
    return static_cast<uint32_t>(ms);
}

uint64_t LocalTimeAsFileTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    // Seconds between 1601-01-01 and 1970-01-01.
    constexpr int64_t kEpochDifference = 11644473600LL;
    // tm_gmtoff shifts UTC to local time, adding 7200 seconds at UTC+2.
    const int64_t localSeconds = static_cast<int64_t>(seconds) + local.tm_gmtoff;
    return static_cast<uint64_t>((localSeconds + kEpochDifference) * 10000000LL +
                                 now.tv_nsec / 100);
}

void PauseMs(unsigned milliseconds) {
    timespec pause{};
    pause.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    pause.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    // An interrupted nanosleep stores the time left in pause, so each retry sleeps only the rest.
    while (nanosleep(&pause, &pause) != 0) {
    }
}

}  // namespace mqttdrv::platform
