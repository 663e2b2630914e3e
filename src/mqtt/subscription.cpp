#include "mqtt/subscription.h"

#include "driver/driver_state.h"
#include "driver/entry_fence.h"
#include "driver/host/host_services.h"
#include "driver/host/log_sentences.h"
#include "driver/status_codes.h"
#include "mqtt/rejection_line.h"

namespace mqttdrv {

int SubscribeTopic(DriverState& state, const std::string& brokerUri, const std::string& topic,
                   const CredentialSource& credentials, int32_t* status) {
    MQTTAsync client = nullptr;
    const int connected = EnsureConnected(state, brokerUri, credentials, status, client);
    if (connected != 0) return connected;

    // Registered before the request goes out: a retained message can arrive before the library
    // call returns, and it must not be dropped for want of a cache entry.
    if (!state.sessions.RegisterTopic(brokerUri, topic)) {
        // The connection was lost between connecting and now.
        SetStatus(status, status::kConnectTimedOut);
        return status::kConnectTimedOut;
    }

    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.struct_version = 0;
    options.context = client;
    const int rc = state.binding.api.subscribe(client, topic.c_str(), state.station.qos, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        state.sessions.UnregisterTopic(brokerUri, topic);
        host::LogMessage(ComposeRejectionLine(sentences::kSubscriptionRejected, topic));
        SetStatus(status, status::kSubscribeRefused);
        return rc;
    }
    SetStatus(status, status::kSuccess);
    return 0;
}

std::optional<TopicValue> ReadTopicValue(const DriverState& state, const std::string& brokerUri,
                                         const std::string& topic, PayloadFormat format) {
    std::optional<TopicValue> value = state.sessions.ReadTopic(brokerUri, topic);
    if (value) value->payload = PayloadToText(value->payload, format);
    return value;
}

}  // namespace mqttdrv
