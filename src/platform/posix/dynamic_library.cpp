#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include "platform/files.h"

namespace mqttdrv::platform {

void* OpenDynamicLibrary(const std::u16string& fileName) {
    return dlopen(NativePath(fileName).c_str(), RTLD_NOW);
}

void* OpenDynamicLibraryAt(const std::u16string& fullPath) {
    // The library's own run path ($ORIGIN) decides where its needs are found.
    return OpenDynamicLibrary(fullPath);
}

void* FindLibrarySymbol(void* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

}  // namespace mqttdrv::platform
