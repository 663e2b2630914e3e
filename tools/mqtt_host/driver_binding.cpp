#include "driver_binding.h"

#include "host_system.h"

namespace mqtthost {
namespace {

template <typename Function>
bool Find(void* library, const char* name, Function& target, std::string& missing) {
    target = reinterpret_cast<Function>(FindDriverEntryPoint(library, name));
    if (target == nullptr) missing += missing.empty() ? name : std::string(", ") + name;
    return target != nullptr;
}

}  // namespace

DriverBinding::~DriverBinding() {
    if (handle_ != nullptr) UnloadDriverLibrary(handle_);
}

bool DriverBinding::Load(const std::string& path, std::string& error) {
    std::string reason;
    handle_ = LoadDriverLibrary(path, reason);
    if (handle_ == nullptr) {
        error = "cannot load " + path + ": " + reason;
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
    const std::string directory = ProgramDirectory();
    const std::string name = DriverFileName();
    // Beside the program, one folder up (the Windows package keeps the host in a folder of its
    // own), in the build tree's lib/ (Linux), or where it is installed.
    for (const std::string& candidate :
         {directory + "/" + name, directory + "/../" + name, directory + "/../../lib/" + name,
          directory + "/" + MQTTHOST_INSTALLED_DRIVER_FOLDER + "/" + name}) {
        const std::string found = ReadableFile(candidate);
        if (!found.empty()) return found;
    }
    return {};
}

}  // namespace mqtthost
