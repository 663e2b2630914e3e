#include "platform/module_pin.h"

#include <windows.h>

namespace mqttdrv::platform {

void PinThisModule() {
    HMODULE self = nullptr;
    // Any address inside this module names it; the pin lasts until the process ends.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&PinThisModule), &self);
}

}  // namespace mqttdrv::platform
