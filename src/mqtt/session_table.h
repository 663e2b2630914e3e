// One MQTT client per broker URI, with its topic cache, and what the library's confirmations
// have told about connects, publishes and disconnects. Shared between the host's thread and the
// client library's callback threads: every method takes the one lock, and none calls into the
// client library or the host while holding it (the library calls back under its own lock).
#pragma once

#include <MQTTAsync.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mqtt/connect_cause.h"
#include "mqtt/topic_cache.h"

namespace mqttdrv {

// A subscribe request the broker has not answered yet.
struct PendingSubscription {
    std::string topic;
    int qos = 0;
};

// What the broker answered to a subscribe request.
struct SubscriptionAnswer {
    std::string brokerUri;
    std::string topic;
    int askedQos = 0;
    int grantedQos = 0;  // 0x80: refused
};

struct BrokerSession {
    MQTTAsync client = nullptr;
    TopicCache cache;
    int unconfirmedPublishes = 0;  // handed to the library, neither confirmed nor failed yet
    int lastPublishQos = 0;
    // Tick of the broker's last answer of any kind (an acknowledgement, a message, the connect):
    // a broker that keeps answering is slow, not stalled.
    uint32_t lastAnswerMs = 0;
    uint32_t waitingSinceMs = 0;  // tick the oldest unconfirmed publish went out
    uint32_t connectedAtMs = 0;
    // What tells a broker without QoS 2: it granted less to a QoS 2 subscription, or the library
    // still holds QoS 2 publishes it reported confirmed (a PUBACK, where PUBREC was due).
    bool qos2Downgraded = false;
    std::vector<MQTTAsync_token> confirmedQos2;  // the most recent few
    int qos2ConfirmedSinceCheck = 0;
    bool connected = false;      // the library confirmed a connect; a loss removes the session
    bool connectFailed = false;  // the library reported the current connect attempt as failed
    ConnectFailure failure;      // what it reported, once connectFailed is set
    std::vector<std::string> tlsErrors;  // OpenSSL's lines of the current connect attempt
    std::map<MQTTAsync_token, PendingSubscription> subscriptions;
    // Answers that overtook the library call that returned their token.
    std::map<MQTTAsync_token, int> earlySubscriptionAnswers;
};

struct ClosingClient {
    std::string brokerUri;
    MQTTAsync client = nullptr;
    int unconfirmedPublishes = 0;
};

// A client taken out of the table because the broker left its publishes unanswered.
struct StalledClient {
    std::string brokerUri;
    MQTTAsync client = nullptr;
    int unconfirmedPublishes = 0;
    int qos = 0;
    uint32_t silentMs = 0;
    bool qos2Downgraded = false;
    std::vector<MQTTAsync_token> confirmedQos2;
};

// A connection the broker ended, as the host's thread learns of it.
struct LostConnection {
    std::string brokerUri;
    bool wasConnected = false;
    uint32_t livedMs = 0;
    std::set<std::string> pendingTopics;  // subscriptions the broker had not answered
};

enum class WindowWait { Room, Crowded, Stalled };

enum class ConnectProgress { Pending, Connected, Failed, Gone };

class SessionTable {
  public:
    // The client for a URI, or null.
    MQTTAsync FindClient(const std::string& brokerUri) const;
    // Stores a new session with an empty cache under the URI.
    void Insert(const std::string& brokerUri, MQTTAsync client);
    // Removes every session of this client; the handles are kept for the host's thread to destroy
    // (a client may not be destroyed inside its own callbacks). True when anything was removed.
    bool Abandon(MQTTAsync client);
    // Abandon for a connection the library reports lost: what it had is kept for the host's
    // thread to look at.
    void AbandonLost(MQTTAsync client);
    std::vector<LostConnection> TakeLostConnections();
    // Takes out of the table every client with an unconfirmed publish and no answer of any kind
    // for silentMs, and tells what is known about each.
    std::vector<StalledClient> TakeStalled(uint32_t silentMs);
    // Takes one client out of the table as TakeStalled does; nothing when it is gone already.
    std::optional<StalledClient> TakeClient(MQTTAsync client);
    // The client's recent QoS 2 confirmations, once `every` more have come since the last look;
    // empty otherwise.
    std::vector<MQTTAsync_token> Qos2ConfirmationsToCheck(MQTTAsync client, int every);
    // Handles removed by Abandon, handed over once each.
    std::vector<MQTTAsync> TakeAbandoned();
    // Empties the table; the sessions' clients in key order.
    std::vector<ClosingClient> TakeAll();

    std::optional<TopicValue> ReadTopic(const std::string& brokerUri,
                                        const std::string& topic) const;
    // False when the URI has no session.
    bool RegisterTopic(const std::string& brokerUri, const std::string& topic);
    void UnregisterTopic(const std::string& brokerUri, const std::string& topic);
    // Stores an arrived message in the cache of the first session (in key order) of this client.
    bool StoreMessage(MQTTAsync client, const std::string& topic, std::string payload);

    // A connect request is about to go out: an earlier attempt's failure no longer counts.
    void BeginConnect(MQTTAsync client);
    // False for a client no longer in the table (an attempt given up on).
    bool MarkConnected(MQTTAsync client);
    // The library's failure report; the TLS lines gathered during the attempt are added to it.
    void MarkConnectFailed(MQTTAsync client, ConnectFailure failure);
    // A line of OpenSSL's for the current connect attempt (a few are kept).
    void NoteTlsError(MQTTAsync client, std::string line);
    // What the library reported for the last failed attempt; nothing while none failed.
    std::optional<ConnectFailure> ConnectFailureOf(MQTTAsync client) const;
    ConnectProgress ConnectProgressOf(MQTTAsync client) const;
    // The library confirmed the client's connect. Until the connection is lost (which removes the
    // session) the host's thread need not ask the library, whose lock it would contend for.
    bool IsMarkedConnected(MQTTAsync client) const;

    // The write finish speaks for the most recent publish only: a new write forgets the last
    // one, the request about to go out is armed, and once the library has handed out its token
    // only the confirmation carrying that token counts.
    void ForgetLastPublish();
    // Waits, at most timeoutMs, until the client has fewer than `limit` unconfirmed publishes,
    // then counts one more and arms it as the most recent publish. The library slows down badly
    // once more publishes are queued than it may have in flight. After the wait it counts
    // anyway: a write is never dropped for want of a confirmation.
    // Stalled, counting nothing, when the window stayed full and the broker answered nothing
    // for timeoutMs: it is not completing them.
    WindowWait BeginPublish(MQTTAsync client, int limit, int qos, uint32_t timeoutMs);
    // The library accepted the armed request and named it by this token.
    void TrackPublishToken(MQTTAsync client, MQTTAsync_token token);
    // A publish of this client was confirmed (with its token and QoS), failed or refused
    // (without).
    void SettlePublish(MQTTAsync client, std::optional<MQTTAsync_token> confirmed, int qos = 0);
    bool LastPublishConfirmed() const;

    // A subscribe request the library accepted under this token. The answer, when it already
    // came, is handed back at once.
    std::optional<SubscriptionAnswer> TrackSubscription(MQTTAsync client, MQTTAsync_token token,
                                                        const std::string& topic, int qos);
    // The broker's answer to the request of this token: the granted QoS, or 0x80 refused. Gives
    // the answer once the request is known.
    std::optional<SubscriptionAnswer> AnswerSubscription(MQTTAsync client, MQTTAsync_token token,
                                                         int grantedQos);
    // A subscribe request of this client for the topic is still unanswered.
    bool SubscriptionPending(MQTTAsync client, const std::string& topic) const;
    // True the first time a broker and topic are named: a downgraded QoS is told once.
    bool FirstDowngradeOf(const std::string& brokerUri, const std::string& topic);

    // Close waits for the confirmation of each client's disconnect.
    void BeginDisconnect(MQTTAsync client);
    void ConfirmDisconnect(MQTTAsync client);
    bool DisconnectConfirmed(MQTTAsync client) const;
    void ForgetDisconnects();

    // Any client left, in the table or abandoned and not yet destroyed.
    bool HoldsClients() const;
    std::size_t Size() const;
    std::size_t AbandonedCount() const;

  private:
    // Takes the session at `it` out of the table, its client kept for destruction.
    StalledClient TakeOut(std::map<std::string, BrokerSession>::iterator it, uint32_t silentMs);
    BrokerSession* SessionOf(MQTTAsync client);
    const BrokerSession* SessionOf(MQTTAsync client) const;
    const std::string* UriOf(MQTTAsync client) const;

    struct LastPublish {
        MQTTAsync client = nullptr;
        std::optional<MQTTAsync_token> token;  // known once the library accepted the request
        bool confirmed = false;
        // Confirmations that arrived before the library's call returned with the token.
        std::vector<MQTTAsync_token> early;
    };

    mutable std::mutex mutex_;
    std::condition_variable publishSettled_;
    std::map<std::string, BrokerSession> sessions_;
    std::vector<MQTTAsync> abandoned_;
    LastPublish lastPublish_;
    std::map<MQTTAsync, bool> disconnects_;  // client -> confirmed
    std::vector<LostConnection> lost_;
    // Whether lost_ holds anything: every host call asks, and almost always the answer is no.
    std::atomic<bool> anyLost_{false};
    std::atomic<bool> anyAbandoned_{false};  // abandoned_ holds anything, for the same reason
    std::set<std::pair<std::string, std::string>> downgradesTold_;
};

}  // namespace mqttdrv
