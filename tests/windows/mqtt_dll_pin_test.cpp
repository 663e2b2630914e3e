// MQTT.dll as the host's loader sees it: it can be unloaded until it has bound the client library,
// and stays loaded for good from then on, since the library's threads call back into it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "mqtt_driver/udrv.h"

namespace {

// Loaded by its path, as a host loads its drivers; the loaded module is then known by its name.
const wchar_t* const kDriver = L"MQTT.dll";

HMODULE LoadDriver() {
    const std::string path = MQTTDRV_DRIVER_LIBRARY;
    return LoadLibraryW(std::wstring(path.begin(), path.end()).c_str());
}

using OpenExt2 = decltype(&UDrvOpenExt2W);

int32_t OpenWithDefaults(HMODULE driver) {
    const auto open = reinterpret_cast<OpenExt2>(
        reinterpret_cast<void*>(GetProcAddress(driver, "UDrvOpenExt2W")));
    if (open == nullptr) return -100;
    const std::wstring settings =
        L"{\"CallOldInterrupt\":0,\"EnableIR\":0,\"BaudRate\":0,\"Long1\":60,\"Long2\":0,"
        L"\"ControlRts\":0,\"DataBits\":0,\"Parity\":0,\"Port\":0,\"Retries\":0,\"StopBits\":0,"
        L"\"VerifyCts\":0,\"CustomSerialPort\":\"\",\"Station\":\"\",\"Str1\":\"\",\"Str2\":\"\","
        L"\"RxBufLen\":0,\"TimeoutCts\":0,\"TimeoutEndRx\":0,\"TimeoutRxChar\":0,"
        L"\"TimeoutStartRx\":3000,\"TxBufLen\":0,\"DriverAuthentication\":\"0\",\"AppPath\":\".\"}";
    UDrvChar version[16] = {};
    int32_t status = -99;
    open(0, settings.c_str(), version, &status);
    return status;
}

// Each case runs in a process of its own: once pinned, the driver stays until the process ends.
TEST(MqttDllPin, UnloadsWhileNothingIsBound) {
    HMODULE driver = LoadDriver();
    ASSERT_NE(driver, nullptr);
    FreeLibrary(driver);
    EXPECT_EQ(GetModuleHandleW(kDriver), nullptr);
}

TEST(MqttDllPin, StaysLoadedOnceTheClientLibraryIsBound) {
    HMODULE driver = LoadDriver();
    ASSERT_NE(driver, nullptr);
    // Binds paho-mqtt3as.dll: the double, beside the test program.
    ASSERT_EQ(OpenWithDefaults(driver), 0);
    FreeLibrary(driver);
    EXPECT_NE(GetModuleHandleW(kDriver), nullptr);
}

}  // namespace
