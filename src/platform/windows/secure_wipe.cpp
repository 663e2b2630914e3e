/*
 * Zeroes memory with SecureZeroMemory, which the compiler cannot drop as a dead store.
 */
#include "platform/secure_wipe.h"

#include <windows.h>

namespace mqttdrv::platform {

void WipeBytes(void* data, std::size_t size) {
    if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

}  // namespace mqttdrv::platform
