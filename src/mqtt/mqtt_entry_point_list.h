/* The client library's entry points that a module must export to be bound, in look-up order: the
 * binding, its test doubles and the tests take the names from here. Expand with a macro
 * X(member, name). Plain C, so the doubles can use it too. */
#ifndef MQTTDRV_MQTT_ENTRY_POINT_LIST_H
#define MQTTDRV_MQTT_ENTRY_POINT_LIST_H

#define MQTTDRV_CLIENT_LIBRARY_ENTRY_POINTS(X)      \
    X(create, MQTTAsync_create)                     \
    X(connect, MQTTAsync_connect)                   \
    X(destroy, MQTTAsync_destroy)                   \
    X(disconnect, MQTTAsync_disconnect)             \
    X(free, MQTTAsync_free)                         \
    X(freeMessage, MQTTAsync_freeMessage)           \
    X(getPendingTokens, MQTTAsync_getPendingTokens) \
    X(isComplete, MQTTAsync_isComplete)             \
    X(isConnected, MQTTAsync_isConnected)           \
    X(send, MQTTAsync_send)                         \
    X(sendMessage, MQTTAsync_sendMessage)           \
    X(setCallbacks, MQTTAsync_setCallbacks)         \
    X(setTraceCallback, MQTTAsync_setTraceCallback) \
    X(setTraceLevel, MQTTAsync_setTraceLevel)       \
    X(subscribe, MQTTAsync_subscribe)               \
    X(subscribeMany, MQTTAsync_subscribeMany)       \
    X(unsubscribe, MQTTAsync_unsubscribe)           \
    X(unsubscribeMany, MQTTAsync_unsubscribeMany)   \
    X(waitForCompletion, MQTTAsync_waitForCompletion)

#endif
