#include "platform/module_location.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "text/utf8.h"

namespace mqttdrv::platform {

std::u16string ThisModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ThisModuleFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    // The name is the one the module was loaded by, possibly relative to a working folder that
    // has changed since: made absolute, and free of links, while the file is there to ask.
    const std::unique_ptr<char, decltype(&std::free)> full(realpath(info.dli_fname, nullptr),
                                                           &std::free);
    if (!full) return {};
    const std::string path(full.get());
    const std::optional<std::u16string> wide = Utf8ToWide(path.substr(0, path.rfind('/') + 1));
    return wide.value_or(std::u16string());
}

}  // namespace mqttdrv::platform
