// Every entry point is a fence: nothing thrown inside the driver reaches the host.
#pragma once

#include <cstdint>
#include <utility>

namespace mqttdrv {

// Runs body and returns its result; any exception gives onFailure instead.
template <typename Result, typename Body>
Result Fenced(Result onFailure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return onFailure;
    }
}

// For entry points without a result.
template <typename Body>
void FencedVoid(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

// Writes a status word unless the host passed none.
inline void SetStatus(int32_t* status, int32_t value) noexcept {
    if (status != nullptr) *status = value;
}

}  // namespace mqttdrv
