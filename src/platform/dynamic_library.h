// Loading a shared library by file name and finding its entry points.
#pragma once

#include <string>

namespace mqttdrv::platform {

// The operating system's own loader with its ordinary search order; null when nothing loads.
void* OpenDynamicLibrary(const std::u16string& fileName);
// The library at a full path; the libraries it needs are looked for in its own folder first (as
// a library that came with them), then as the system always does. Null when it does not load.
void* OpenDynamicLibraryAt(const std::u16string& fullPath);
// Address of an exported name, or null.
void* FindLibrarySymbol(void* module, const char* name);

}  // namespace mqttdrv::platform
