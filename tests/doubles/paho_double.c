/* A stand-in for the MQTT client library that exports the entry-point names the driver binds and
 * does nothing. Built twice: complete, and without MQTTAsync_subscribeMany. */
#include "mqtt/mqtt_entry_point_list.h"

#if defined(_WIN32)
#define DOUBLE_API __declspec(dllexport)
#else
#define DOUBLE_API __attribute__((visibility("default")))
#endif

#ifdef PAHO_DOUBLE_LACK_SUBSCRIBE_MANY
/* Exported under another name, so the module lacks exactly this one. */
#define MQTTAsync_subscribeMany PahoDouble_NotTheExpectedName
#endif

#define DOUBLE_ENTRY(member, name) \
    DOUBLE_API int name(void) { return -1; }

MQTTDRV_CLIENT_LIBRARY_ENTRY_POINTS(DOUBLE_ENTRY)
