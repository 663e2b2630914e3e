#include "platform/dynamic_library.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace mqttdrv::platform {

void* OpenDynamicLibrary(const std::u16string& fileName) {
    return LoadLibraryW(ToWindowsText(fileName).c_str());
}

void* OpenDynamicLibraryAt(const std::u16string& fullPath) {
    // Without the flag, the DLLs it imports (OpenSSL's, for the client library) are searched for
    // in the program's folder and on PATH only, not beside it.
    return LoadLibraryExW(ToWindowsText(fullPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* FindLibrarySymbol(void* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    const FARPROC entry = GetProcAddress(static_cast<HMODULE>(module), name);
    // Callers cast back to the entry point's own type; a data pointer is how the seam carries it.
    return reinterpret_cast<void*>(entry);
}

}  // namespace mqttdrv::platform
