// Clearing secrets from memory before it is released: a wipe the compiler may not drop as a dead
// store.
#pragma once

#include <cstddef>

namespace mqttdrv::platform {

void WipeBytes(void* data, std::size_t size);

}  // namespace mqttdrv::platform
