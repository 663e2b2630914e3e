// The MQTT client library's file name, spelled in this one place: the driver binds it, mqtt_host
// tells where it looked for it, and the tests check both.
#pragma once

#if defined(_WIN32)
#define MQTTDRV_CLIENT_LIBRARY_FILE "paho-mqtt3as.dll"
#else
#define MQTTDRV_CLIENT_LIBRARY_FILE "libpaho-mqtt3as.so.1"
#endif

namespace mqttdrv::platform {

inline constexpr char kClientLibraryFile[] = MQTTDRV_CLIENT_LIBRARY_FILE;
inline constexpr char16_t kClientLibraryFileWide[] = u"" MQTTDRV_CLIENT_LIBRARY_FILE;

}  // namespace mqttdrv::platform
