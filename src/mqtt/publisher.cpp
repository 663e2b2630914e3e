/*
 * Publishes one value through the URI's client: makes sure the client is connected, turns the
 * value text into payload bytes by the item's format, and fills a version-0 message and response
 * options with the station's QoS and retain flag. It then reserves a place in the client's publish
 * window and hands the message to the library's sendMessage. The confirmation comes later on the
 * library's thread, through the callbacks registered here. If the library refuses, the reservation
 * is handed back and a line naming the topic goes to the host's log.
 */
#include "mqtt/publisher.h"

#include "driver/driver_state.h"
#include "driver/entry_fence.h"
#include "driver/host/host_services.h"
#include "driver/host/log_sentences.h"
#include "driver/status_codes.h"
#include "mqtt/broker_connection.h"
#include "mqtt/client_callbacks.h"
#include "mqtt/rejection_line.h"

namespace mqttdrv {
namespace {

// Unconfirmed publishes allowed per client: as many as the client may have in flight, so the
// library never queues behind a full window.
constexpr int kPublishWindow = 100;

}  // namespace

int PublishValue(DriverState& state, const std::string& brokerUri, const std::string& topic,
                 const std::string& valueText, PayloadFormat format, int32_t* status) {
    // Cleared before anything can fail, so every return below leaves it false; nothing in this
    // function sets it to true.
    state.lastPublishOk.store(false);

    MQTTAsync client = nullptr;
    // Empty credentials, so publishing never logs in; a nonzero result ends the publish before the
    // value is converted and is returned unchanged.
    const int connected = EnsureConnected(state, brokerUri, CredentialSource{}, status, client);
    if (connected != 0) return connected;

    // Only a Hex item can fail here: "ABC" has an odd length and "G1" holds a non-digit.
    std::optional<std::string> payload = ValueToPayload(valueText, format);
    if (!payload) {
        SetStatus(status, status::kInvalidHexValue);
        return status::kInvalidHexValue;
    }

    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.struct_version = 0;
    // An empty payload is passed as a null pointer with length zero.
    message.payload = payload->empty() ? nullptr : payload->data();
    message.payloadlen = static_cast<int>(payload->size());
    message.qos = state.station.qos;
    message.retained = state.station.retain ? 1 : 0;
    message.dup = 0;
    message.msgid = 0;

    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.struct_version = 0;
    options.onSuccess = callbacks::OnPublishSuccess;
    options.onFailure = callbacks::OnPublishFailure;
    // The client handle comes back to the callbacks as context, so a confirmation on the library's
    // thread can be tied to this client.
    options.context = client;

    // Reserved before the send, so a confirmation that arrives before sendMessage returns finds
    // the publish already counted.
    state.sessions.ReservePublish(client, kPublishWindow, state.connectionTimeout);
    const int rc = state.binding.api.sendMessage(client, topic.c_str(), &message, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        // The library took nothing, so the reservation is handed back; otherwise the window would
        // stay one place short.
        state.sessions.SettlePublish(client);
        host::LogMessage(ComposeRejectionLine(sentences::kPublishRejected, topic));
        SetStatus(status, status::kPublishRefused);
        return rc;
    }
    SetStatus(status, status::kSuccess);
    return 0;
}

}  // namespace mqttdrv
