#include "platform/paths.h"

namespace mqttdrv::platform {

// A backslash is an ordinary file-name character here, so only '/' separates levels.
char16_t PathSeparator() { return u'/'; }

bool EndsWithPathSeparator(std::u16string_view path) {
    return !path.empty() && path.back() == u'/';
}

}  // namespace mqttdrv::platform
