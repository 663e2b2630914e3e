// A host in C++, built against the installed headers alone through find_package(MqttDriver):
// hands the driver a task object of its own and reads the version text from an open.
//   cpp_host (the plug-in's path is compiled in from MqttDriver::plugin)
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "mqtt_driver/udrv.h"

static_assert(udrv::kItemRecordSize == UDRV_ITEM_RECORD_SIZE, "one layout for C and C++");

namespace {

class NoValues final : public DriverTaskInterface {
  public:
    bool GetItemValue(int32_t, int32_t, void*) override { return false; }
};

template <typename Function>
Function Find(void* driver, const char* name) {
    return reinterpret_cast<Function>(dlsym(driver, name));
}

}  // namespace

int main() {
    void* driver = dlopen(MQTTDRV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (driver == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", MQTTDRV_PLUGIN_PATH, dlerror());
        return 1;
    }
    const auto setTask =
        Find<decltype(&UDrvSetDriverTaskInterface)>(driver, "UDrvSetDriverTaskInterface");
    const auto open = Find<decltype(&UDrvOpenW)>(driver, "UDrvOpenW");
    const auto close = Find<decltype(&UDrvClose)>(driver, "UDrvClose");
    if (setTask == nullptr || open == nullptr || close == nullptr) return 1;

    NoValues task;
    setTask(&task);
    unsigned char settings[UDRV_HOST_SETTINGS_RECORD_SIZE] = {};
    UDrvChar version[UDRV_VERSION_BUFFER_UNITS] = {};
    int32_t status = -2;
    const int32_t opened = open(0, settings, version, &status);
    const std::u16string text(version);
    std::printf("open %d, status %d, version of %zu units\n", static_cast<int>(opened),
                static_cast<int>(status), text.size());
    close();
    setTask(nullptr);
    // Status 1 only if this machine's client library cannot be bound; the version comes anyway.
    return text.empty() || (opened != 1 && status != 1) ? 1 : 0;
}
