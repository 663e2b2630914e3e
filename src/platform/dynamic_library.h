// Loading a shared library by file name and finding its entry points.
#pragma once

#include <string>

namespace mqttdrv::platform {

// The operating system's own loader with its ordinary search order; null when nothing loads.
void* OpenDynamicLibrary(const std::u16string& fileName);
// Address of an exported name, or null.
void* FindLibrarySymbol(void* module, const char* name);

}  // namespace mqttdrv::platform
