#include "platform/module_pin.h"

#include <dlfcn.h>

namespace mqttdrv::platform {

void PinThisModule() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PinThisModule), &info) == 0 || info.dli_fname == nullptr) {
        return;
    }
    // RTLD_NOLOAD finds the copy already loaded (never a second one); RTLD_NODELETE marks it to
    // stay. The handle is kept on purpose: it is the pin.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace mqttdrv::platform
