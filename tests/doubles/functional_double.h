/* Control functions of the functional test double of the Paho MQTT C asynchronous client.
 *
 * The double exports the client library's 19 entry points with their real signatures and keeps
 * brokers in memory, one per server URI: connects succeed (or fail, when a test says so),
 * subscribed topics receive what any client of the same URI publishes, retained messages are kept.
 * Outcomes, messages and lost connections reach the application on the double's own thread, while
 * that thread holds the double's library lock, which the entry points take too, as the real library
 * does with its own mutex. So an application that holds a lock of its own across a library call
 * and takes the same lock in a callback deadlocks here as it would with the real library.
 * Entry points may be called from callbacks, except MQTTAsync_create and MQTTAsync_destroy:
 * destroying from a callback aborts the process, as it makes the real library crash.
 *
 * The functions below are for tests. They take the same library lock and may be called from any
 * thread, callbacks included. Texts are zero-terminated 8-bit strings. */
#ifndef PAHO_FUNCTIONAL_DOUBLE_H
#define PAHO_FUNCTIONAL_DOUBLE_H

#if defined(_WIN32)
#if defined(PAHO_DOUBLE_BUILDING)
#define PAHO_DOUBLE_API __declspec(dllexport)
#else
#define PAHO_DOUBLE_API __declspec(dllimport)
#endif
#else
#define PAHO_DOUBLE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets every broker's settings, retained messages and records, and the counters below. Clients
 * stay as they are. */
PAHO_DOUBLE_API void PahoDouble_Reset(void);

/* Connect outcomes of a broker. A refusal code other than 0 makes every connect fail with that
 * code (onFailure). Unanswered connects get no outcome at all, as with a broker that accepts the
 * TCP connection and never replies. The delay postpones every outcome (10 ms unless set, about the
 * real library's time for a first connect on loopback). Required credentials make
 * connects with another user name or password fail with code 5 (not authorised); a null user
 * name removes the requirement. */
PAHO_DOUBLE_API void PahoDouble_RefuseConnects(const char* serverUri, int code);
PAHO_DOUBLE_API void PahoDouble_LeaveConnectsUnanswered(const char* serverUri, int unanswered);
PAHO_DOUBLE_API void PahoDouble_DelayConnects(const char* serverUri, int milliseconds);
/* TLS options of a structure version above this are refused with MQTTASYNC_BAD_STRUCTURE, as an
 * older library refuses them (5 unless set). */
PAHO_DOUBLE_API void PahoDouble_LimitSslOptionsVersion(const char* serverUri, int version);
PAHO_DOUBLE_API void PahoDouble_RequireCredentials(const char* serverUri, const char* userName,
                                                   const char* password);

/* Subscribes and publishes to a broker fail (onFailure) with the code when it is not 0. */
PAHO_DOUBLE_API void PahoDouble_RefuseSubscribes(const char* serverUri, int code);
PAHO_DOUBLE_API void PahoDouble_RefusePublishes(const char* serverUri, int code);

/* While held, publishes to the broker are delivered but not confirmed: their tokens stay pending.
 * Releasing confirms every held publish. */
PAHO_DOUBLE_API void PahoDouble_HoldConfirmations(const char* serverUri, int hold);

/* Drops every connected client of the broker: each gets connectionLost. Returns how many. */
PAHO_DOUBLE_API int PahoDouble_DropConnections(const char* serverUri);

/* Publishes as another client of the broker would. Returns the number of subscriptions it is
 * delivered to. */
PAHO_DOUBLE_API int PahoDouble_Publish(const char* serverUri, const char* topic,
                                       const void* payload, int length, int qos, int retained);

/* The last message a client of the double published to the topic on the broker: copies at most
 * `capacity` payload bytes, sets qos and retained (when not null) and returns the payload length;
 * -1 when there is none. */
PAHO_DOUBLE_API int PahoDouble_LastPublished(const char* serverUri, const char* topic,
                                             char* payload, int capacity, int* qos, int* retained);

/* A field of the last connect request to the broker, as text: "clientId", "username",
 * "password", "trustStore", "keepAliveInterval", "cleansession", "connectTimeout",
 * "MQTTVersion", and of its TLS options "sslVersion" (the structure version), "keyStore",
 * "privateKey", "enabledCipherSuites", "enableServerCertAuth", "verify" (version 2 on) and
 * "sslErrorCallback" ("1" when one is given, version 3 on). Copies at most `capacity` - 1 bytes and
 * a zero; returns the text's length, or -1 when there was no connect or the field was not given. */
PAHO_DOUBLE_API int PahoDouble_LastConnectValue(const char* serverUri, const char* field,
                                                char* value, int capacity);

PAHO_DOUBLE_API int PahoDouble_ConnectRequests(const char* serverUri);
/* Clients created and not destroyed, of any broker. */
PAHO_DOUBLE_API int PahoDouble_LiveClients(void);
PAHO_DOUBLE_API int PahoDouble_ConnectedClients(const char* serverUri);
/* Connected clients of the broker subscribed to exactly this topic filter. */
PAHO_DOUBLE_API int PahoDouble_Subscribers(const char* serverUri, const char* topicFilter);

/* What the double handed to the application to free (delivered messages, their topic names, token
 * lists) and the application has not yet given back with MQTTAsync_freeMessage / MQTTAsync_free. */
PAHO_DOUBLE_API int PahoDouble_UnfreedAllocations(void);
/* Deliveries whose messageArrived callback returned 0 (the real library would deliver again). */
PAHO_DOUBLE_API int PahoDouble_RefusedDeliveries(void);

/* Waits until the double's thread has nothing queued or running. 1 when it got there within the
 * time, else 0. */
PAHO_DOUBLE_API int PahoDouble_WaitIdle(int timeoutMilliseconds);

#ifdef __cplusplus
}
#endif

#endif
