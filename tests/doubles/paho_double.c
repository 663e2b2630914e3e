/* A stand-in for the MQTT client library that exports the entry-point names the driver binds and
 * does nothing. Built three times: complete, without MQTTAsync_subscribeMany, and complete but
 * needing a library of its own (as the real one needs OpenSSL's). */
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

#ifdef PAHO_DOUBLE_NEEDS_DEPENDENCY
/* Imported from paho_double_dependency: the double loads only where that library is found. */
DOUBLE_API int PahoDoubleDependency(void);
DOUBLE_API int PahoDouble_UsesItsDependency(void) { return PahoDoubleDependency(); }
#endif
