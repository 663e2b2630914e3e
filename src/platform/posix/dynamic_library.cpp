#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include "platform/files.h"

namespace mqttdrv::platform {

void* OpenDynamicLibrary(const std::u16string& fileName) {
    return dlopen(NativePath(fileName).c_str(), RTLD_NOW);
}

void* FindLibrarySymbol(void* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

}  // namespace mqttdrv::platform
