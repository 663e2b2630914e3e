// The 19 entry points of the Paho MQTT C asynchronous client, played by the functional double
// (see functional_double.h). Return codes are the real library's for the same situations.

// The header's own declarations, exported from here.
#ifndef PAHO_MQTT_EXPORTS
#define PAHO_MQTT_EXPORTS
#endif
#include <MQTTAsync.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "double_library.h"
#include "topic_filter.h"

using pahodouble::Broker;
using pahodouble::Client;
using pahodouble::ClientState;
using pahodouble::Library;
using pahodouble::PublishedMessage;
using pahodouble::Response;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Every entry point reaches the shared double state through this accessor, and that state's
// recursive mutex guards it; Publish, Subscribe and Unsubscribe are called with that mutex already
// held.
Library& Double() { return Library::Instance(); }

// Structure identifiers are four characters with no terminator, so exactly four bytes are compared
// and the literal's trailing NUL is ignored; "MQTC" matches a struct_id of M,Q,T,C whatever
// follows.
bool HasId(const char (&id)[4], const char* expected) { return std::memcmp(id, expected, 4) == 0; }

// rfind from position 0 can only match at the start, so this is a prefix test that never scans the
// rest of the text.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The real library takes client identifiers and topics as UTF-8 only.
bool IsUtf8(const char* text) {
    // Bytes are read as unsigned so that lead bytes of 0x80 and above compare correctly against
    // the ranges below.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // Each pass consumes one whole sequence: a lead byte, then the number of continuation bytes it
    // announces.
    while (*p != 0) {
        int extra = 0;
        if (*p < 0x80) {
            // ASCII stands alone. For example "é" is 0xC3 0xA9: 0xC3 takes the next branch with
            // one extra byte, and 0xA9 & 0xC0 is 0x80, so it passes.
            extra = 0;
        } else if (*p >= 0xC2 && *p <= 0xDF) {
            extra = 1;
        } else if (*p >= 0xE0 && *p <= 0xEF) {
            extra = 2;
        } else if (*p >= 0xF0 && *p <= 0xF4) {
            extra = 3;
        } else {
            // Stray continuation bytes, the overlong leads 0xC0 and 0xC1, and leads above 0xF4 are
            // all refused here.
            return false;
        }
        ++p;
        // A sequence cut short by the end of the string stops here, because the terminating 0x00
        // masks to 0x00 rather than 0x80; the scan therefore never reads past the terminator.
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
        }
    }
    return true;
}

// Without response options there is nowhere to report, so an empty Response is used; Fail and
// Succeed then return without calling anything.
Response ResponseOf(const MQTTAsync_responseOptions* options) {
    if (options == nullptr) return {};
    return {options->onSuccess, options->onFailure, options->context};
}

// The failure callback runs only if one was given; message points at the caller's string and is
// not copied.
void Fail(const Response& response, MQTTAsync_token token, int code, const char* message) {
    if (response.onFailure == nullptr) return;
    MQTTAsync_failureData data{};
    data.token = token;
    data.code = code;
    data.message = message;
    response.onFailure(response.context, &data);
}

// Only the token is filled in; other success data stays zeroed.
void Succeed(const Response& response, MQTTAsync_token token) {
    if (response.onSuccess == nullptr) return;
    MQTTAsync_successData data{};
    data.token = token;
    response.onSuccess(response.context, &data);
}

// Tokens are per client and taken before the increment, so a client's first token is whatever
// nextToken starts at. The token is also written back into the caller's response options so the
// caller can wait on it.
MQTTAsync_token NextToken(Client& client, MQTTAsync_responseOptions* response) {
    const MQTTAsync_token token = client.nextToken++;
    if (response != nullptr) response->token = token;
    return token;
}

// lastConnect is cleared first, so it holds only the latest connect's fields and no stale key from
// an earlier one survives.
void RecordConnect(Broker& broker, const Client& client, const MQTTAsync_connectOptions& options) {
    auto& fields = broker.lastConnect;
    fields.clear();
    fields["clientId"] = client.clientId;
    if (options.username != nullptr) fields["username"] = options.username;
    // The binary password exists only from options version 5; when it is set it wins over the text
    // password, and its length is used so embedded NULs are kept.
    if (options.struct_version >= 5 && options.binarypwd.data != nullptr) {
        fields["password"] = std::string(static_cast<const char*>(options.binarypwd.data),
                                         static_cast<std::size_t>(options.binarypwd.len));
    } else if (options.password != nullptr) {
        fields["password"] = options.password;
    }
    // SSL fields are recorded only when SSL options were passed, each gated by the options'
    // version. An SSL options version of 1 therefore records neither verify nor sslErrorCallback.
    if (const MQTTAsync_SSLOptions* ssl = options.ssl) {
        fields["sslVersion"] = std::to_string(ssl->struct_version);
        if (ssl->trustStore != nullptr) fields["trustStore"] = ssl->trustStore;
        if (ssl->keyStore != nullptr) fields["keyStore"] = ssl->keyStore;
        if (ssl->privateKey != nullptr) fields["privateKey"] = ssl->privateKey;
        if (ssl->enabledCipherSuites != nullptr)
            fields["enabledCipherSuites"] = ssl->enabledCipherSuites;
        fields["enableServerCertAuth"] = std::to_string(ssl->enableServerCertAuth);
        if (ssl->struct_version >= 2) fields["verify"] = std::to_string(ssl->verify);
        // Only whether an SSL error callback was set is recorded, as "1" or "0", not the pointer
        // itself.
        if (ssl->struct_version >= 3)
            fields["sslErrorCallback"] = ssl->ssl_error_cb != nullptr ? "1" : "0";
    }
    fields["keepAliveInterval"] = std::to_string(options.keepAliveInterval);
    fields["cleansession"] = std::to_string(options.cleansession);
    fields["connectTimeout"] = std::to_string(options.connectTimeout);
    // MQTTVersion is read only from connect options version 3 onward.
    if (options.struct_version >= 3) fields["MQTTVersion"] = std::to_string(options.MQTTVersion);
}

// The outcome of the connect just recorded: a refusal code, or 0.
int ConnectOutcome(const Broker& broker) {
    // A configured refusal code wins over the credential check.
    if (broker.connectRefusal != 0) return broker.connectRefusal;
    const auto& fields = broker.lastConnect;
    if (broker.requiredCredentials) {
        const auto user = fields.find("username");
        const auto password = fields.find("password");
        // Both fields must be present and equal; a missing password fails even when the username
        // matches.
        const bool matches = user != fields.end() && password != fields.end() &&
                             user->second == broker.requiredCredentials->first &&
                             password->second == broker.requiredCredentials->second;
        if (!matches) return 5;  // CONNACK: not authorised (MQTT 3.1.1, 3.2.2.3)
    }
    return 0;
}

int Publish(Client& client, const char* topic, int length, const void* payload, int qos,
            int retained, MQTTAsync_responseOptions* response) {
    // A zero length with a null payload is allowed; any positive length needs a payload.
    if (topic == nullptr || length < 0 || (length > 0 && payload == nullptr))
        return MQTTASYNC_NULL_PARAMETER;
    if (!IsUtf8(topic)) return MQTTASYNC_BAD_UTF8_STRING;
    if (qos < 0 || qos > 2) return MQTTASYNC_BAD_QOS;
    // The argument checks come before the connection check, so a bad QoS is reported even while
    // disconnected.
    if (client.state != ClientState::Connected) return MQTTASYNC_DISCONNECTED;

    Library& library = Double();
    Broker& broker = library.brokers[client.serverUri];
    const MQTTAsync_token token = NextToken(client, response);
    const Response answer = ResponseOf(response);
    PublishedMessage message{
        std::string(static_cast<const char*>(payload), static_cast<std::size_t>(length)), qos,
        retained != 0 ? 1 : 0};
    // The message is recorded as last published on its topic even when the publish is then
    // refused.
    broker.lastPublished[topic] = message;
    if (broker.publishRefusal != 0) {
        const int code = broker.publishRefusal;
        // A refusal is still accepted at the call and only reported later through onFailure, so
        // the caller sees MQTTASYNC_SUCCESS here.
        library.PostFor(client, [answer, token, code](Client&) {
            Fail(answer, token, code, "publish refused");
        });
        return MQTTASYNC_SUCCESS;
    }
    if (message.retained != 0) {
        // An empty retained message removes the topic's retained one (MQTT 3.1.1, 3.3.1.3).
        if (message.payload.empty()) {
            broker.retained.erase(topic);
        } else {
            // Only retained messages with a payload are kept; the stored copy keeps just the
            // payload.
            broker.retained[topic] = message.payload;
        }
    }
    PublishedMessage live = message;
    live.retained = 0;  // established subscriptions get it with the flag cleared (3.3.1.3)
    library.Deliver(client.serverUri, topic, live);
    // Delivery to subscribers happens before the sender's confirmation is handed over; the
    // confirmation still carries the original retained flag.
    library.Confirm(client, token, answer, topic, message);
    return MQTTASYNC_SUCCESS;
}

int Subscribe(Client& client, std::vector<std::string> filters, std::vector<int> qos,
              MQTTAsync_responseOptions* response) {
    // qos is indexed in step with filters, so both callers must pass vectors of the same length.
    // Validation of every filter finishes before any state changes.
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (!IsUtf8(filters[i].c_str())) return MQTTASYNC_BAD_UTF8_STRING;
        if (qos[i] < 0 || qos[i] > 2) return MQTTASYNC_BAD_QOS;
    }
    if (client.state != ClientState::Connected) return MQTTASYNC_DISCONNECTED;
    Library& library = Double();
    const MQTTAsync_token token = NextToken(client, response);
    const Response answer = ResponseOf(response);
    const int refusal = library.brokers[client.serverUri].subscribeRefusal;
    // The filters are applied only when the posted work runs, and only if the client is still
    // connected then; otherwise neither callback fires.
    library.PostFor(client, [&library, filters, qos, answer, token, refusal](Client& subscriber) {
        if (subscriber.state != ClientState::Connected) return;
        if (refusal != 0) {
            Fail(answer, token, refusal, "subscribe refused");
            return;
        }
        // Subscribing again to a filter replaces its QoS, and every requested QoS is granted as
        // asked.
        for (std::size_t i = 0; i < filters.size(); ++i)
            subscriber.subscriptions[filters[i]] = qos[i];
        if (answer.onSuccess != nullptr) {
            MQTTAsync_successData data{};
            data.token = token;
            // qosList points into this local copy, so it is valid only during the onSuccess call.
            // One filter reports its QoS in alt.qos, several in qosList.
            std::vector<int> granted = qos;
            if (granted.size() == 1) {
                data.alt.qos = granted[0];
            } else {
                data.alt.qosList = granted.data();
            }
            answer.onSuccess(answer.context, &data);
        }
        // Retained messages of matching topics follow, with the retained flag set.
        const Broker& broker = library.brokers[subscriber.serverUri];
        // A retained topic matching two of the filters is delivered once for each filter, always
        // at QoS 2 and after the success callback.
        for (const std::string& filter : filters) {
            for (const auto& kept : broker.retained) {
                if (pahodouble::TopicMatchesFilter(kept.first, filter)) {
                    library.DeliverTo(subscriber, filter, kept.first,
                                      PublishedMessage{kept.second, 2, 1});
                }
            }
        }
    });
    return MQTTASYNC_SUCCESS;
}

int Unsubscribe(Client& client, std::vector<std::string> filters,
                MQTTAsync_responseOptions* response) {
    // Filters are not checked for UTF-8 here, and removing a filter that was never subscribed is
    // harmless, so success is always reported.
    if (client.state != ClientState::Connected) return MQTTASYNC_DISCONNECTED;
    Library& library = Double();
    const MQTTAsync_token token = NextToken(client, response);
    const Response answer = ResponseOf(response);
    library.PostFor(client, [filters, answer, token](Client& subscriber) {
        for (const std::string& filter : filters) subscriber.subscriptions.erase(filter);
        Succeed(answer, token);
    });
    return MQTTASYNC_SUCCESS;
}

}  // namespace

int MQTTAsync_create(MQTTAsync* handle, const char* serverURI, const char* clientId,
                     int persistence_type, void* persistence_context) {
    (void)persistence_type;
    (void)persistence_context;
    // Persistence settings are ignored; only the handle, URI and client identifier are checked.
    if (handle == nullptr || serverURI == nullptr || clientId == nullptr)
        return MQTTASYNC_NULL_PARAMETER;
    if (!IsUtf8(clientId)) return MQTTASYNC_BAD_UTF8_STRING;
    const std::string uri(serverURI);
    if (uri.find("://") != std::string::npos && !StartsWith(uri, "tcp://") &&
        !StartsWith(uri, "ssl://") && !StartsWith(uri, "mqtt://") && !StartsWith(uri, "mqtts://") &&
        !StartsWith(uri, "ws://") && !StartsWith(uri, "wss://")) {
        return MQTTASYNC_BAD_PROTOCOL;
    }
    *handle = Double().Create(uri, clientId);
    return MQTTASYNC_SUCCESS;
}

int MQTTAsync_setCallbacks(MQTTAsync handle, void* context, MQTTAsync_connectionLost* cl,
                           MQTTAsync_messageArrived* ma, MQTTAsync_deliveryComplete* dc) {
    const Lock lock(Double().mutex);
    Client* client = Double().Find(handle);
    // Only while no connection is being made or up, and never without a message callback.
    if (client == nullptr || ma == nullptr || client->state != ClientState::Idle)
        return MQTTASYNC_FAILURE;
    // A null connection-lost or delivery-complete callback is stored as given.
    client->context = context;
    client->connectionLost = cl;
    client->messageArrived = ma;
    client->deliveryComplete = dc;
    return MQTTASYNC_SUCCESS;
}

int MQTTAsync_connect(MQTTAsync handle, const MQTTAsync_connectOptions* options) {
    Library& library = Double();
    const Lock lock(library.mutex);
    Client* client = library.Find(handle);
    if (client == nullptr) return MQTTASYNC_FAILURE;
    if (options == nullptr) return MQTTASYNC_NULL_PARAMETER;
    if (!HasId(options->struct_id, "MQTC")) return MQTTASYNC_BAD_STRUCTURE;
    if (StartsWith(client->serverUri, "ssl://") && options->ssl == nullptr)
        return MQTTASYNC_NULL_PARAMETER;
    // The double does not model a second connect over a connection being made or up.
    if (client->state != ClientState::Idle) return MQTTASYNC_FAILURE;

    Broker& broker = library.brokers[client->serverUri];
    // The broker can cap the SSL options version it accepts; a newer structure is rejected before
    // anything is recorded.
    if (options->ssl != nullptr && options->ssl->struct_version > broker.maxSslOptionsVersion)
        return MQTTASYNC_BAD_STRUCTURE;
    // Requests are counted and recorded before the outcome is known, so refused connects count
    // too.
    ++broker.connectRequests;
    RecordConnect(broker, *client, *options);
    client->state = ClientState::Connecting;
    // Each connect gets a fresh attempt number; disconnect also bumps it, which makes any posted
    // outcome for an older attempt stale.
    const uint64_t attempt = ++client->attempt;
    // With answering switched off the client stays Connecting and no callback ever runs, until a
    // disconnect.
    if (broker.connectsUnanswered) return MQTTASYNC_SUCCESS;

    // The outcome is fixed now, so changing the broker's refusal or credentials after this call
    // does not affect this connect.
    const int outcome = ConnectOutcome(broker);
    const Response answer{options->onSuccess, options->onFailure, options->context};
    const bool cleanSession = options->cleansession != 0;
    library.PostFor(
        *client,
        [attempt, outcome, answer, cleanSession](Client& connecting) {
            // Drops the outcome of a connect that was given up or superseded after it was posted.
            if (connecting.attempt != attempt || connecting.state != ClientState::Connecting)
                return;
            if (outcome != 0) {
                // A refused client returns to Idle, so it can connect again; the failure carries
                // token 0.
                connecting.state = ClientState::Idle;
                Fail(answer, 0, outcome, "connection refused");
                return;
            }
            connecting.state = ClientState::Connected;
            // A clean session starts without the subscriptions kept from before.
            if (cleanSession) connecting.subscriptions.clear();
            if (answer.onSuccess != nullptr) {
                MQTTAsync_successData data{};
                // serverURI points into the client's own string, valid while the client exists.
                data.alt.connect.serverURI = const_cast<char*>(connecting.serverUri.c_str());
                data.alt.connect.MQTTVersion = 4;  // MQTT 3.1.1
                data.alt.connect.sessionPresent = 0;
                answer.onSuccess(answer.context, &data);
            }
        },
        broker.connectDelay);
    return MQTTASYNC_SUCCESS;
}

int MQTTAsync_isConnected(MQTTAsync handle) {
    const Lock lock(Double().mutex);
    const Client* client = Double().Find(handle);
    // An unknown handle reads as not connected rather than as an error.
    return client != nullptr && client->state == ClientState::Connected ? 1 : 0;
}

int MQTTAsync_subscribe(MQTTAsync handle, const char* topic, int qos,
                        MQTTAsync_responseOptions* response) {
    const Lock lock(Double().mutex);
    Client* client = Double().Find(handle);
    if (client == nullptr) return MQTTASYNC_FAILURE;
    if (topic == nullptr) return MQTTASYNC_NULL_PARAMETER;
    return Subscribe(*client, {topic}, {qos}, response);
}

int MQTTAsync_subscribeMany(MQTTAsync handle, int count, char* const* topic, const int* qos,
                            MQTTAsync_responseOptions* response) {
    const Lock lock(Double().mutex);
    Client* client = Double().Find(handle);
    if (client == nullptr) return MQTTASYNC_FAILURE;
    // A count of zero or less is reported as a null parameter, as are missing arrays.
    if (count <= 0 || topic == nullptr || qos == nullptr) return MQTTASYNC_NULL_PARAMETER;
    std::vector<std::string> filters;
    for (int i = 0; i < count; ++i) {
        // A null entry anywhere rejects the whole call before any filter is applied.
        if (topic[i] == nullptr) return MQTTASYNC_NULL_PARAMETER;
        filters.emplace_back(topic[i]);
    }
    return Subscribe(*client, filters, std::vector<int>(qos, qos + count), response);
}

int MQTTAsync_unsubscribe(MQTTAsync handle, const char* topic,
                          MQTTAsync_responseOptions* response) {
    const Lock lock(Double().mutex);
    Client* client = Double().Find(handle);
    if (client == nullptr) return MQTTASYNC_FAILURE;
    if (topic == nullptr) return MQTTASYNC_NULL_PARAMETER;
    return Unsubscribe(*client, {topic}, response);
}

int MQTTAsync_unsubscribeMany(MQTTAsync handle, int count, char* const* topic,
                              MQTTAsync_responseOptions* response) {
    const Lock lock(Double().mutex);
    Client* client = Double().Find(handle);
    if (client == nullptr) return MQTTASYNC_FAILURE;
    // As with subscribeMany, a count of zero or less, or any null topic, fails the whole call.
    if (count <= 0 || topic == nullptr) return MQTTASYNC_NULL_PARAMETER;
    std::vector<std::string> filters;
    for (int i = 0; i < count; ++i) {
        if (topic[i] == nullptr) return MQTTASYNC_NULL_PARAMETER;
        filters.emplace_back(topic[i]);
    }
    return Unsubscribe(*client, filters, response);
}

int MQTTAsync_send(MQTTAsync handle, const char* destinationName, int payloadlen,
                   const void* payload, int qos, int retained,
                   MQTTAsync_responseOptions* response) {
    const Lock lock(Double().mutex);
    Client* client = Double().Find(handle);
    if (client == nullptr) return MQTTASYNC_FAILURE;
    return Publish(*client, destinationName, payloadlen, payload, qos, retained, response);
}

int MQTTAsync_sendMessage(MQTTAsync handle, const char* destinationName,
                          const MQTTAsync_message* msg, MQTTAsync_responseOptions* response) {
    const Lock lock(Double().mutex);
    Client* client = Double().Find(handle);
    if (client == nullptr) return MQTTASYNC_FAILURE;
    if (msg == nullptr) return MQTTASYNC_NULL_PARAMETER;
    // The message must carry its "MQTM" identifier before its fields are read.
    if (!HasId(msg->struct_id, "MQTM")) return MQTTASYNC_BAD_STRUCTURE;
    return Publish(*client, destinationName, msg->payloadlen, msg->payload, msg->qos, msg->retained,
                   response);
}

int MQTTAsync_disconnect(MQTTAsync handle, const MQTTAsync_disconnectOptions* options) {
    Library& library = Double();
    const Lock lock(library.mutex);
    Client* client = library.Find(handle);
    if (client == nullptr) return MQTTASYNC_FAILURE;
    // Only Idle counts as disconnected here; a client still Connecting can be disconnected.
    if (client->state == ClientState::Idle) return MQTTASYNC_DISCONNECTED;
    // Disconnect options are optional, but if given they must carry "MQTD".
    if (options != nullptr && !HasId(options->struct_id, "MQTD")) return MQTTASYNC_BAD_STRUCTURE;
    // A connect still under way is given up at once; its outcome will not be reported.
    ++client->attempt;
    const Response answer =
        options == nullptr ? Response{}
                           : Response{options->onSuccess, options->onFailure, options->context};
    // The connection is dropped in the posted work, not during this call, and success is then
    // reported with token 0.
    library.PostFor(*client, [&library, answer](Client& leaving) {
        library.LoseConnection(leaving);
        Succeed(answer, 0);
    });
    return MQTTASYNC_SUCCESS;
}

void MQTTAsync_destroy(MQTTAsync* handle) {
    // A null pointer or an already-null handle is ignored; after destruction the caller's handle
    // is nulled.
    if (handle == nullptr || *handle == nullptr) return;
    Double().Destroy(*handle);
    *handle = nullptr;
}

void MQTTAsync_free(void* ptr) {
    if (ptr == nullptr) return;
    {
        const Lock lock(Double().mutex);
        // The pointer leaves the record of unreleased allocations before it is freed; the lock is
        // released first.
        Double().unfreed.erase(ptr);
    }
    std::free(ptr);
}

void MQTTAsync_freeMessage(MQTTAsync_message** msg) {
    if (msg == nullptr || *msg == nullptr) return;
    {
        const Lock lock(Double().mutex);
        // The message pointer is the tracked key; its payload is freed as well, then the caller's
        // pointer is nulled.
        Double().unfreed.erase(*msg);
    }
    std::free((*msg)->payload);
    std::free(*msg);
    *msg = nullptr;
}

int MQTTAsync_getPendingTokens(MQTTAsync handle, MQTTAsync_token** tokens) {
    if (tokens == nullptr) return MQTTASYNC_NULL_PARAMETER;
    const Lock lock(Double().mutex);
    const Client* client = Double().Find(handle);
    if (client == nullptr) return MQTTASYNC_FAILURE;
    *tokens = nullptr;
    // With nothing pending the call succeeds and leaves *tokens null.
    if (client->pending.empty()) return MQTTASYNC_SUCCESS;
    auto* list = static_cast<MQTTAsync_token*>(
        std::malloc((client->pending.size() + 1) * sizeof(MQTTAsync_token)));
    if (list == nullptr) return MQTTASYNC_FAILURE;
    std::size_t n = 0;
    // For example pending tokens 3 and 5 give the list 3, 5, -1, in the pending set's own order.
    for (const MQTTAsync_token token : client->pending) list[n++] = token;
    list[n] = -1;  // the list's end
    // The list is tracked as unreleased until it is passed to MQTTAsync_free.
    Double().unfreed.insert(list);
    *tokens = list;
    return MQTTASYNC_SUCCESS;
}

int MQTTAsync_isComplete(MQTTAsync handle, MQTTAsync_token token) {
    const Lock lock(Double().mutex);
    const Client* client = Double().Find(handle);
    // A token is complete once it is not pending, so a token never issued also reads as complete;
    // an unknown handle gives 0.
    return client != nullptr && client->pending.count(token) == 0 ? 1 : 0;
}

int MQTTAsync_waitForCompletion(MQTTAsync handle, MQTTAsync_token token, unsigned long timeout) {
    // A timeout of 0 still allows one check before failing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        {
            // The lock is taken for each check and released before sleeping, so other threads can
            // complete the token in between.
            const Lock lock(Double().mutex);
            const Client* client = Double().Find(handle);
            if (client == nullptr) return MQTTASYNC_FAILURE;
            if (client->pending.count(token) == 0) return MQTTASYNC_SUCCESS;
        }
        // Waiting on the callback thread would hold up the very confirmation waited for.
        if (pahodouble::CallbackThread::OnCallbackThread() ||
            std::chrono::steady_clock::now() >= deadline) {
            return MQTTASYNC_FAILURE;
        }
        // Polls every millisecond until the token completes, the deadline passes or the handle
        // goes away.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Tracing is not modelled; the level is accepted and ignored.
void MQTTAsync_setTraceLevel(enum MQTTASYNC_TRACE_LEVELS level) { (void)level; }

// The trace callback is accepted and never called.
void MQTTAsync_setTraceCallback(MQTTAsync_traceCallback* callback) { (void)callback; }
