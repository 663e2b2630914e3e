#include "mqtt/client_callbacks.h"

#include <string>

#include "driver/driver_state.h"
#include "driver/host/host_services.h"
#include "driver/host/log_sentences.h"

namespace mqttdrv::callbacks {
namespace {

void LogQuietly(const char* sentence) noexcept {
    try {
        host::LogMessage(sentence);
    } catch (...) {
    }
}

}  // namespace

void OnConnectionLost(void* context, char* /*cause*/) {
    try {
        // The client is only taken out of the table here; it is destroyed later on the host's
        // thread, since destroying it inside its own callback hangs and crashes the library.
        TheDriverState().sessions.Abandon(static_cast<MQTTAsync>(context));
    } catch (...) {
    }
    LogQuietly(sentences::kConnectionLost);
}

int OnMessageArrived(void* context, char* topicName, int topicLen, MQTTAsync_message* message) {
    DriverState& state = TheDriverState();
    try {
        if (topicName != nullptr && message != nullptr) {
            // A nonzero length means the name may hold zero bytes; topics are kept whole
            // whatever their length.
            std::string topic = topicLen > 0 ? std::string(topicName, static_cast<std::size_t>(topicLen))
                                             : std::string(topicName);
            std::string payload;
            if (message->payload != nullptr && message->payloadlen > 0) {
                payload.assign(static_cast<const char*>(message->payload),
                               static_cast<std::size_t>(message->payloadlen));
            }
            state.sessions.StoreMessage(static_cast<MQTTAsync>(context), topic, std::move(payload));
        }
    } catch (...) {
    }
    state.topicsUpdated.store(true);
    // Returning 1 with everything freed: the library never delivers this message again.
    const MqttApi& api = state.binding.api;
    if (message != nullptr && api.freeMessage != nullptr) api.freeMessage(&message);
    if (topicName != nullptr && api.free != nullptr) api.free(topicName);
    return 1;
}

void OnConnectSuccess(void* context, MQTTAsync_successData* /*response*/) {
    try {
        TheDriverState().sessions.MarkConnected(static_cast<MQTTAsync>(context));
    } catch (...) {
    }
    LogQuietly(sentences::kConnected);
}

void OnConnectFailure(void* /*context*/, MQTTAsync_failureData* /*response*/) {
    LogQuietly(sentences::kConnectFailed);
}

void OnDisconnectSuccess(void* /*context*/, MQTTAsync_successData* /*response*/) {
    LogQuietly(sentences::kDisconnected);
    TheDriverState().disconnectDone.store(true);
}

void OnPublishSuccess(void* context, MQTTAsync_successData* /*response*/) {
    DriverState& state = TheDriverState();
    state.lastPublishOk.store(true);
    try {
        state.sessions.SettlePublish(static_cast<MQTTAsync>(context));
    } catch (...) {
    }
}

void OnPublishFailure(void* context, MQTTAsync_failureData* /*response*/) {
    // The confirmation flag stays clear; only the publish window is given back.
    try {
        TheDriverState().sessions.SettlePublish(static_cast<MQTTAsync>(context));
    } catch (...) {
    }
}

}  // namespace mqttdrv::callbacks
