// Replacing a file's content in one step, for the tools that write project files: readers (the
// driver at its next read) see the old content or the new one, never a half-written file.
#pragma once

#include <string>

namespace mqttdrv::platform {

// Writes `bytes` to a temporary file beside `path` and puts it in place of `path`. An existing
// file keeps its permissions; a new one is readable and writable by its owner only. False when
// anything fails, and then `path` is unchanged.
bool ReplaceFileContent(const std::u16string& path, const std::string& bytes);

}  // namespace mqttdrv::platform
