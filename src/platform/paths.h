// How this platform separates the levels of a path. Folder names handed over by the host are
// joined with file names here, so the separator must be the one the file system understands.
#pragma once

#include <string>
#include <string_view>

namespace mqttdrv::platform {

// The separator this platform puts between folder levels.
char16_t PathSeparator();
// True when the path already ends with a separator this platform accepts.
bool EndsWithPathSeparator(std::u16string_view path);

}  // namespace mqttdrv::platform
