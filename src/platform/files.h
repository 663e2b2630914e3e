// Files and directories. Paths are the driver's wide text; each platform maps them to its own
// file names (UTF-8 on POSIX).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mqttdrv::platform {

// Reads a whole file in binary, allowing other readers and writers meanwhile. Nothing when the
// file cannot be opened or read, or is larger than maxBytes.
std::optional<std::string> ReadWholeFileShared(const std::u16string& path,
                                               std::size_t maxBytes = 64u * 1024u * 1024u);
bool FileExists(const std::u16string& path);  // a plain file
bool IsDirectory(const std::u16string& path);
// Creates one directory level; true when it exists afterwards.
bool CreateDirectoryLevel(const std::u16string& path);
// Names of the plain files in a directory (not recursive); empty when it cannot be listed.
std::vector<std::u16string> ListDirectory(const std::u16string& directory);
// The platform's native form of a wide path (for messages and for libraries that take 8-bit
// paths).
std::string NativePath(const std::u16string& path);

}  // namespace mqttdrv::platform
