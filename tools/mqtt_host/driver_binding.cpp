#include "driver_binding.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace mqtthost {
namespace {

template <typename Function>
bool Find(void* handle, const char* name, Function& target, std::string& missing) {
    target = reinterpret_cast<Function>(dlsym(handle, name));
    if (target == nullptr) missing += missing.empty() ? name : std::string(", ") + name;
    return target != nullptr;
}

std::string ExecutableDirectory() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return ".";
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

DriverBinding::~DriverBinding() {
    if (handle_ != nullptr) dlclose(handle_);
}

bool DriverBinding::Load(const std::string& path, std::string& error) {
    // RTLD_LOCAL: the driver's symbols stay its own, as in a host that loads many drivers.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
        return false;
    }
    std::string missing;
#define MQTTHOST_FIND_ENTRY_POINT(name) Find(handle_, #name, api_.name, missing);
    UDRV_ENTRY_POINTS(MQTTHOST_FIND_ENTRY_POINT)
#undef MQTTHOST_FIND_ENTRY_POINT
    if (!missing.empty()) {
        error = path + " lacks the entry points " + missing;
        return false;
    }
    return true;
}

std::string DefaultDriverPath() {
    const std::string directory = ExecutableDirectory();
    for (const std::string& candidate :
         {directory + "/libMQTT.so", directory + "/../../lib/libMQTT.so"}) {
        if (access(candidate.c_str(), R_OK) != 0) continue;
        char resolved[PATH_MAX];
        return realpath(candidate.c_str(), resolved) != nullptr ? std::string(resolved) : candidate;
    }
    return {};
}

}  // namespace mqtthost
