// The callbacks handed to the client library. They run on the library's threads while it holds
// its own lock: they stay short, never call into the library except to free what it handed
// over, and let no exception escape.
#pragma once

#include <MQTTAsync.h>

#include <cstddef>

namespace mqttdrv::callbacks {

void OnConnectionLost(void* context, char* cause);
int OnMessageArrived(void* context, char* topicName, int topicLen, MQTTAsync_message* message);
void OnConnectSuccess(void* context, MQTTAsync_successData* response);
void OnConnectFailure(void* context, MQTTAsync_failureData* response);
void OnDisconnectSuccess(void* context, MQTTAsync_successData* response);
void OnPublishSuccess(void* context, MQTTAsync_successData* response);
void OnPublishFailure(void* context, MQTTAsync_failureData* response);
void OnSubscribeSuccess(void* context, MQTTAsync_successData* response);
void OnSubscribeFailure(void* context, MQTTAsync_failureData* response);
// OpenSSL's error lines of a connect attempt; the context is the client's ClientContext, as for
// every callback here.
int OnTlsError(const char* text, std::size_t length, void* context);

}  // namespace mqttdrv::callbacks
