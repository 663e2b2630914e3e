#include "platform/paths.h"

namespace mqttdrv::platform {

char16_t PathSeparator() { return u'\\'; }

// Windows takes '/' between levels as well, and host folders are written either way.
bool EndsWithPathSeparator(std::u16string_view path) {
    return !path.empty() && (path.back() == u'\\' || path.back() == u'/');
}

}  // namespace mqttdrv::platform
