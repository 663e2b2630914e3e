#include "mqtt/client_callbacks.h"

#include <string>

#include "host/host_services.h"
#include "host/log_sentences.h"
#include "mqtt/broker_sessions.h"
#include "mqtt/client_context.h"
#include "mqtt/subscription_report.h"

namespace mqttdrv::callbacks {
namespace {

void LogQuietly(const char* sentence) noexcept {
    try {
        host::LogMessage(sentence);
    } catch (...) {
    }
}

// Runs body with the sessions object and the client the context names; nothing thrown gets out.
template <typename Body>
void WithClient(void* context, Body&& body) noexcept {
    try {
        const auto* client = static_cast<const ClientContext*>(context);
        if (client != nullptr && client->sessions != nullptr)
            body(*client->sessions, client->client);
    } catch (...) {
    }
}

}  // namespace

void OnConnectionLost(void* context, char* /*cause*/) {
    // The client is only taken out of the table here; it is destroyed later on the host's thread,
    // since destroying it inside its own callback hangs and crashes the library.
    WithClient(context, [](BrokerSessions& sessions, MQTTAsync client) {
        sessions.Table().AbandonLost(client);
    });
    LogQuietly(sentences::kConnectionLost);
}

int OnMessageArrived(void* context, char* topicName, int topicLen, MQTTAsync_message* message) {
    WithClient(context, [&](BrokerSessions& sessions, MQTTAsync client) {
        if (topicName != nullptr && message != nullptr) {
            // A nonzero length means the name may hold zero bytes; topics are kept whole
            // whatever their length.
            std::string topic = topicLen > 0
                                    ? std::string(topicName, static_cast<std::size_t>(topicLen))
                                    : std::string(topicName);
            std::string payload;
            if (message->payload != nullptr && message->payloadlen > 0) {
                payload.assign(static_cast<const char*>(message->payload),
                               static_cast<std::size_t>(message->payloadlen));
            }
            sessions.Table().StoreMessage(client, topic, std::move(payload));
        }
    });
    WithClient(context, [&](BrokerSessions& sessions, MQTTAsync /*client*/) {
        sessions.NoteMessageArrived();
        // Returning 1 with everything freed: the library never delivers this message again.
        const MqttApi& api = sessions.Api();
        if (message != nullptr && api.freeMessage != nullptr) api.freeMessage(&message);
        if (topicName != nullptr && api.free != nullptr) api.free(topicName);
    });
    return 1;
}

void OnConnectSuccess(void* context, MQTTAsync_successData* /*response*/) {
    // An attempt the host's thread gave up on (and logged as failed) is no connection of the
    // driver's: it is destroyed at the next host call and says nothing.
    bool taken = context == nullptr;
    WithClient(context, [&](BrokerSessions& sessions, MQTTAsync client) {
        taken = sessions.Table().MarkConnected(client);
    });
    if (taken) LogQuietly(sentences::kConnected);
}

void OnConnectFailure(void* context, MQTTAsync_failureData* response) {
    // The host's thread that waits for this attempt logs the failure with its cause; one it gave
    // up on has been logged already, and this late report decides nothing.
    WithClient(context, [&](BrokerSessions& sessions, MQTTAsync client) {
        ConnectFailure failure;
        if (response != nullptr) {
            failure.code = response->code;
            if (response->message != nullptr) failure.message = response->message;
        }
        sessions.Table().MarkConnectFailed(client, std::move(failure));
    });
}

int OnTlsError(const char* text, std::size_t length, void* context) {
    WithClient(context, [&](BrokerSessions& sessions, MQTTAsync client) {
        if (text == nullptr) return;
        std::string line(text, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        sessions.Table().NoteTlsError(client, std::move(line));
    });
    return 1;  // go on with OpenSSL's next line
}

void OnSubscribeSuccess(void* context, MQTTAsync_successData* response) {
    WithClient(context, [&](BrokerSessions& sessions, MQTTAsync client) {
        if (response == nullptr) return;
        const std::optional<SubscriptionAnswer> answer =
            sessions.Table().AnswerSubscription(client, response->token, response->alt.qos);
        if (answer) ReportSubscriptionAnswer(sessions.Table(), *answer);
    });
}

void OnSubscribeFailure(void* context, MQTTAsync_failureData* response) {
    WithClient(context, [&](BrokerSessions& sessions, MQTTAsync client) {
        // Only the broker's SUBACK refusal: a request cut short by a lost connection is asked
        // again on the next connection.
        constexpr int kRefusedBySuback = 0x80;
        if (response == nullptr || response->code != kRefusedBySuback) return;
        const std::optional<SubscriptionAnswer> answer =
            sessions.Table().AnswerSubscription(client, response->token, kRefusedBySuback);
        if (answer) ReportSubscriptionAnswer(sessions.Table(), *answer);
    });
}

void OnDisconnectSuccess(void* context, MQTTAsync_successData* /*response*/) {
    LogQuietly(sentences::kDisconnected);
    WithClient(context, [](BrokerSessions& sessions, MQTTAsync client) {
        sessions.Table().ConfirmDisconnect(client);
    });
}

void OnPublishSuccess(void* context, MQTTAsync_successData* response) {
    WithClient(context, [&](BrokerSessions& sessions, MQTTAsync client) {
        // Without the token there is no telling which request this was: it confirms nothing.
        std::optional<MQTTAsync_token> token;
        int qos = 0;
        if (response != nullptr) {
            token = response->token;
            qos = response->alt.pub.message.qos;
        }
        sessions.Table().SettlePublish(client, token, qos);
    });
}

void OnPublishFailure(void* context, MQTTAsync_failureData* /*response*/) {
    // The confirmation stays missing; only the publish window is given back.
    WithClient(context, [](BrokerSessions& sessions, MQTTAsync client) {
        sessions.Table().SettlePublish(client, std::nullopt);
    });
}

}  // namespace mqttdrv::callbacks
