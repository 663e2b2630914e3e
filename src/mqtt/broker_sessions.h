// The broker sessions of the process: the client library binding, one client per broker URI
// with its topic cache, the parameters every connection is made with, and what the library's
// confirmations have told.
//
// Threads: the host calls the operations on its own thread, one call at a time. The library's
// callbacks (client_callbacks.h) reach this object through the context of their client
// (client_context.h), on the library's threads, and touch only the session table (serialised by
// its lock), the atomic topicsUpdated flag and the binding's table (read only); the binding and the
// parameters are written by open only, before any client exists or between host calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "mqtt/broker_address.h"
#include "mqtt/client_context.h"
#include "mqtt/connect_diagnosis.h"
#include "mqtt/loss_watch.h"
#include "mqtt/mqtt_api.h"
#include "mqtt/mqtt_topic.h"
#include "mqtt/payload_codec.h"
#include "mqtt/session_outcome.h"
#include "mqtt/session_table.h"
#include "mqtt/ssl_options.h"
#include "platform/deadline.h"
#include "platform/private_file.h"
#include "tls/tls_parameters.h"

namespace mqttdrv {

struct ConnectionParameters {
    uint16_t connectionTimeoutMs = 0;
    int32_t keepAliveSeconds = 0;  // clamped to what the protocol carries when connecting
    std::string clientId;          // UTF-8; empty: the machine's host name
    TlsParameters tls;
};

// A user name and password as UTF-8; an empty user name connects without either.
struct ConnectCredentials {
    std::string userName;
    std::string password;
};

// Gives the credentials of a connection when one has to be made; an empty source connects
// without. Looking them up can be costly (a whole encrypted file), so an operation over a
// standing connection never pays for it.
using CredentialSource = std::function<ConnectCredentials()>;

struct PublishRequest {
    std::string valueText;  // 8-bit text as the host gave it
    PayloadFormat format = PayloadFormat::Plain;
    int qos = 0;
    bool retain = false;
};

// Empties `value` and frees what it held. Assigning an empty value is not enough: a string that
// is assigned a short one keeps its buffer and copies the short text into it.
template <typename T>
void ReleaseValue(T& value) {
    T empty{};
    std::swap(value, empty);
}

// Unconfirmed publishes a client may have, in the library and on the wire alike.
constexpr int kMaxInflight = 10;

class BrokerSessions {
  public:
    BrokerSessions();
    ~BrokerSessions();
    BrokerSessions(const BrokerSessions&) = delete;
    BrokerSessions& operator=(const BrokerSessions&) = delete;

    // Loads and binds the client library; an earlier success returns at once.
    bool Bind();
    bool IsBound() const { return binding_.bound; }
    const MqttApi& Api() const { return binding_.api; }

    // Replaces the connection parameters; clients already connected keep theirs.
    void Configure(ConnectionParameters parameters);
    const ConnectionParameters& Parameters() const { return parameters_; }

    // The cached value of a subscribed topic; nothing when the broker has no session or the topic
    // was never subscribed on it.
    std::optional<TopicValue> ReadTopic(const BrokerAddress& broker, const MqttTopic& topic) const;
    // Connects the broker's client when needed and subscribes the topic.
    SessionResult Subscribe(const BrokerAddress& broker, const MqttTopic& topic, int qos,
                            const CredentialSource& credentials);
    // Connects the broker's client when needed and hands the value to the library for
    // publishing.
    SessionResult Publish(const BrokerAddress& broker, const MqttTopic& topic,
                          const PublishRequest& request, const CredentialSource& credentials);
    // A write that never reached Publish: nothing is confirmed for it.
    void ForgetLastPublish() { table_.ForgetLastPublish(); }
    // Whether the library confirmed the most recent publish request.
    bool LastPublishConfirmed() const { return table_.LastPublishConfirmed(); }

    // A message arrived since the flag was last taken (any topic, any broker).
    void NoteMessageArrived() { topicsUpdated_.store(true); }
    bool TakeTopicsUpdated() { return topicsUpdated_.exchange(false); }
    void ClearTopicsUpdated() { topicsUpdated_.store(false); }

    // Looks at what the brokers did since the last host call and logs what it finds: a client
    // whose broker left its publishes unanswered for the connection time-out is dropped (the next
    // read or write connects afresh), and repeated connection losses are read for their cause.
    void TendClients();

    // Disconnects and destroys every client and empties the table.
    void CloseAll();
    // When no client is left: forgets the connection parameters and whatever else was allocated,
    // keeping the binding (it holds no memory of its own). False, and nothing changed, while a
    // client lives: the library may still call back into the table.
    bool ReleaseIfNoClients();

    SessionTable& Table() { return table_; }
    const SessionTable& Table() const { return table_; }

  private:
    MQTTAsync GetOrCreateClient(const std::string& brokerUri, int& rc);
    // Connects the broker's client when needed, waiting no longer than the deadline; a failed
    // attempt's diagnosis takes at most a short grace after it.
    SessionResult EnsureConnected(const BrokerAddress& broker, const CredentialSource& credentials,
                                  MQTTAsync& client, const platform::Deadline& deadline);
    // One connect request and its wait, with the broker's protocol version.
    SessionResult ConnectOnce(const BrokerAddress& broker, MQTTAsync client,
                              MQTTAsync_connectOptions& options, SslOptions* ssl,
                              std::vector<std::string>& notes, const platform::Deadline& deadline);
    SessionResult AwaitConnection(const BrokerAddress& broker, MQTTAsync client,
                                  const platform::Deadline& deadline);
    // The file of the certificates a broker's connects trust (its entry's, or the system's roots
    // with the CA file's), written when first needed.
    const platform::PrivateFile* TrustFileFor(const std::string& brokerUri,
                                              const std::string& trustedPem);
    // A connect that is not made: "Error. Failed to connect with the Broker." and the cause.
    SessionResult RefuseConnect(const BrokerAddress& broker, SessionOutcome outcome,
                                const std::string& cause);
    // Logs why each stalled client, already out of the table, is dropped, and destroys it.
    // `waiting` is the client a write found stalled: that write is not sent either.
    void DropStalledClients(const std::vector<StalledClient>& stalled, MQTTAsync waiting);
    void ReviewLostConnections();
    // A QoS 2 publish about to go to a client whose library window is all held by QoS 2
    // publishes the broker acknowledged as QoS 1 would never be sent: such a client is dropped
    // (said once per broker) and true returned, so the caller connects afresh.
    bool DropClientHeldByQos2Acks(const std::string& brokerUri, MQTTAsync client);
    // Clients whose connection was lost; destroyed only ever on the host's thread.
    void DestroyAbandonedClients();
    // Destroys a client (never inside its callbacks) and frees its callback context after it.
    void DestroyClient(MQTTAsync client);
    // The callback context of a live client of this object.
    ClientContext* ContextOf(MQTTAsync client) const;

    MqttBinding binding_;
    ConnectionParameters parameters_;
    SessionTable table_;
    std::atomic<bool> topicsUpdated_{false};
    // Causes told and what the driver's own looks found; host thread only, as is all below.
    ConnectDiagnosis diagnosis_;
    // Brokers that refused MQTT 3.1.1 as an unacceptable version and took 3.1.
    std::set<std::string> mqtt31Brokers_;
    ConnectionLossWatch lossWatch_;
    std::set<std::string> qos2AnsweredAsQos1Told_;
    uint32_t lastStallLookMs_ = 0;
    bool olderTlsNoted_ = false;
    // The callback context of each live client.
    std::map<MQTTAsync, std::unique_ptr<ClientContext>> contexts_;
    // Per broker URI, the file holding the certificates its entry trusts.
    std::map<std::string, std::unique_ptr<platform::PrivateFile>> trustFiles_;
};

}  // namespace mqttdrv
