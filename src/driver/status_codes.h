// The status words written through the status out-parameters of open, read start and write start.
#pragma once

#include <cstdint>

namespace mqttdrv::status {

constexpr int32_t kSuccess = 0;
constexpr int32_t kBindingFailed = 1;
constexpr int32_t kSettingsRejected = -1;
constexpr int32_t kPublishRefused = 2;
constexpr int32_t kSubscribeRefused = 3;
constexpr int32_t kConnectTimedOut = 4;
constexpr int32_t kConnectRefused = 5;
constexpr int32_t kClientNotCreated = 6;
constexpr int32_t kInvalidStation = 7;
constexpr int32_t kTlsWithoutCaFile = 10;
constexpr int32_t kInvalidHexValue = 11;

}  // namespace mqttdrv::status
