// The driver library as a host holds it: loaded by path, entry points found by their names.
#pragma once

#include <string>

#include "mqtt_driver/udrv.h"

namespace mqtthost {

struct DriverEntryPoints {
    decltype(&UDrvOpenW) openW = nullptr;
    decltype(&UDrvOpenExt2W) openExt2W = nullptr;
    decltype(&UDrvClose) close = nullptr;
    decltype(&UDrvGetTypeW) getTypeW = nullptr;
    decltype(&UDrvSetDriverTaskInterface) setDriverTaskInterface = nullptr;
    decltype(&UDrvValidHeaderW) validHeaderW = nullptr;
    decltype(&UDrvValidAddressW) validAddressW = nullptr;
    decltype(&UDrvValidAddressExW) validAddressExW = nullptr;
    decltype(&UDrvGetHeaderAddressW) getHeaderAddressW = nullptr;
    decltype(&UDrvCompareAddressW) compareAddressW = nullptr;
    decltype(&UDrvAddGroupW) addGroupW = nullptr;
    decltype(&UDrvRemoveGroup) removeGroup = nullptr;
    decltype(&UDrvReadGroupStartExW) readGroupStartExW = nullptr;
    decltype(&UDrvReadGroupStartEx2) readGroupStartEx2 = nullptr;
    decltype(&UDrvReadGroupFinishExtW) readGroupFinishExtW = nullptr;
    decltype(&UDrvWriteItemStartW) writeItemStartW = nullptr;
    decltype(&UDrvWriteItemFinish) writeItemFinish = nullptr;
    decltype(&UDrvWriteGroupStartW) writeGroupStartW = nullptr;
    decltype(&UDrvWriteGroupFinish) writeGroupFinish = nullptr;
};

class DriverBinding {
  public:
    DriverBinding() = default;
    DriverBinding(const DriverBinding&) = delete;
    DriverBinding& operator=(const DriverBinding&) = delete;
    ~DriverBinding();  // unloads the library

    // Loads the library and finds all 19 entry points; on failure `error` says what is missing.
    bool Load(const std::string& path, std::string& error);
    const DriverEntryPoints& Api() const { return api_; }

  private:
    void* handle_ = nullptr;
    DriverEntryPoints api_;
};

// Where the driver library is when no path is given: next to the executable, else in the build
// tree's lib/ two levels up. Empty when neither exists.
std::string DefaultDriverPath();

}  // namespace mqtthost
