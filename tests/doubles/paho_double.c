/* A stand-in for the MQTT client library that exports the entry-point names the driver binds and
 * does nothing. Built twice: complete, and without MQTTAsync_subscribeMany. */
#if defined(_WIN32)
#define DOUBLE_API __declspec(dllexport)
#else
#define DOUBLE_API __attribute__((visibility("default")))
#endif

#define DOUBLE_ENTRY(name) \
    DOUBLE_API int name(void) { return -1; }

DOUBLE_ENTRY(MQTTAsync_create)
DOUBLE_ENTRY(MQTTAsync_connect)
DOUBLE_ENTRY(MQTTAsync_destroy)
DOUBLE_ENTRY(MQTTAsync_disconnect)
DOUBLE_ENTRY(MQTTAsync_free)
DOUBLE_ENTRY(MQTTAsync_freeMessage)
DOUBLE_ENTRY(MQTTAsync_getPendingTokens)
DOUBLE_ENTRY(MQTTAsync_isComplete)
DOUBLE_ENTRY(MQTTAsync_isConnected)
DOUBLE_ENTRY(MQTTAsync_send)
DOUBLE_ENTRY(MQTTAsync_sendMessage)
DOUBLE_ENTRY(MQTTAsync_setCallbacks)
DOUBLE_ENTRY(MQTTAsync_setTraceCallback)
DOUBLE_ENTRY(MQTTAsync_setTraceLevel)
DOUBLE_ENTRY(MQTTAsync_subscribe)
#ifndef PAHO_DOUBLE_LACK_SUBSCRIBE_MANY
DOUBLE_ENTRY(MQTTAsync_subscribeMany)
#endif
DOUBLE_ENTRY(MQTTAsync_unsubscribe)
DOUBLE_ENTRY(MQTTAsync_unsubscribeMany)
DOUBLE_ENTRY(MQTTAsync_waitForCompletion)
