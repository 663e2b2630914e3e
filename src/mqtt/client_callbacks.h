// The callbacks handed to the client library. They run on the library's threads while it holds
// its own lock: they stay short, never call into the library except to free what it handed
// over, and let no exception escape.
#pragma once

#include <MQTTAsync.h>

namespace mqttdrv::callbacks {

void OnConnectionLost(void* context, char* cause);
int OnMessageArrived(void* context, char* topicName, int topicLen, MQTTAsync_message* message);
void OnConnectSuccess(void* context, MQTTAsync_successData* response);
void OnConnectFailure(void* context, MQTTAsync_failureData* response);
void OnDisconnectSuccess(void* context, MQTTAsync_successData* response);
void OnPublishSuccess(void* context, MQTTAsync_successData* response);
void OnPublishFailure(void* context, MQTTAsync_failureData* response);

}  // namespace mqttdrv::callbacks
