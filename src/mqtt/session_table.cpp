#include "mqtt/session_table.h"

#include <chrono>
#include <utility>

#include "platform/clock.h"

namespace mqttdrv {

MQTTAsync SessionTable::FindClient(const std::string& brokerUri) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(brokerUri);
    return it == sessions_.end() ? nullptr : it->second.client;
}

void SessionTable::Insert(const std::string& brokerUri, MQTTAsync client) {
    std::lock_guard<std::mutex> lock(mutex_);
    BrokerSession& session = sessions_[brokerUri];
    session = BrokerSession{};
    session.client = client;
    session.publishProgressMs = platform::TickCountMs();
}

bool SessionTable::Abandon(MQTTAsync client) {
    if (client == nullptr) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    bool removed = false;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.client == client) {
            it = sessions_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) {
        abandoned_.push_back(client);
        publishSettled_.notify_all();  // a publisher waiting on this client waits no longer
    }
    return removed;
}

std::vector<MQTTAsync> SessionTable::TakeAbandoned() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<MQTTAsync> taken;
    taken.swap(abandoned_);
    return taken;
}

std::vector<ClosingClient> SessionTable::TakeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ClosingClient> taken;
    for (const auto& [uri, session] : sessions_) {
        if (session.client != nullptr) {
            taken.push_back({uri, session.client, session.unconfirmedPublishes});
        }
    }
    sessions_.clear();
    std::set<std::pair<std::string, std::string>>().swap(downgradesTold_);
    // Early confirmations belong to clients about to be closed; their memory goes with them.
    std::vector<MQTTAsync_token>().swap(lastPublish_.early);
    return taken;
}

bool SessionTable::HoldsClients() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !sessions_.empty() || !abandoned_.empty();
}

std::optional<TopicValue> SessionTable::ReadTopic(const std::string& brokerUri,
                                                  const std::string& topic) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(brokerUri);
    if (it == sessions_.end()) return std::nullopt;
    return it->second.cache.Lookup(topic);
}

bool SessionTable::RegisterTopic(const std::string& brokerUri, const std::string& topic) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(brokerUri);
    if (it == sessions_.end()) return false;
    it->second.cache.Register(topic);
    return true;
}

void SessionTable::UnregisterTopic(const std::string& brokerUri, const std::string& topic) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(brokerUri);
    if (it != sessions_.end()) it->second.cache.Unregister(topic);
}

bool SessionTable::StoreMessage(MQTTAsync client, const std::string& topic, std::string payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    BrokerSession* session = SessionOf(client);
    return session != nullptr && session->cache.Store(topic, std::move(payload));
}

const std::string* SessionTable::UriOf(MQTTAsync client) const {
    for (const auto& [uri, session] : sessions_) {
        if (session.client == client) return &uri;
    }
    return nullptr;
}

const BrokerSession* SessionTable::SessionOf(MQTTAsync client) const {
    // The first session in key order: one client never serves two URIs, but a lookup by handle
    // must still give one answer.
    for (const auto& [uri, session] : sessions_) {
        if (session.client == client) return &session;
    }
    return nullptr;
}

BrokerSession* SessionTable::SessionOf(MQTTAsync client) {
    return const_cast<BrokerSession*>(std::as_const(*this).SessionOf(client));
}

void SessionTable::BeginConnect(MQTTAsync client) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (BrokerSession* session = SessionOf(client)) {
        session->connectFailed = false;
        session->failure = ConnectFailure{};
        session->tlsErrors.clear();
    }
}

bool SessionTable::MarkConnected(MQTTAsync client) {
    std::lock_guard<std::mutex> lock(mutex_);
    BrokerSession* session = SessionOf(client);
    if (session == nullptr) return false;
    session->connected = true;
    session->publishProgressMs = platform::TickCountMs();
    return true;
}

void SessionTable::MarkConnectFailed(MQTTAsync client, ConnectFailure failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (BrokerSession* session = SessionOf(client)) {
        failure.tlsErrors = session->tlsErrors;
        session->failure = std::move(failure);
        session->connectFailed = true;
    }
}

void SessionTable::NoteTlsError(MQTTAsync client, std::string line) {
    constexpr std::size_t kKeptLines = 8;
    std::lock_guard<std::mutex> lock(mutex_);
    BrokerSession* session = SessionOf(client);
    if (session != nullptr && session->tlsErrors.size() < kKeptLines) {
        session->tlsErrors.push_back(std::move(line));
    }
}

std::optional<ConnectFailure> SessionTable::ConnectFailureOf(MQTTAsync client) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const BrokerSession* session = SessionOf(client);
    if (session == nullptr || !session->connectFailed) return std::nullopt;
    return session->failure;
}

ConnectProgress SessionTable::ConnectProgressOf(MQTTAsync client) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const BrokerSession* session = SessionOf(client);
    if (session == nullptr) return ConnectProgress::Gone;
    if (session->connected) return ConnectProgress::Connected;
    return session->connectFailed ? ConnectProgress::Failed : ConnectProgress::Pending;
}

bool SessionTable::IsMarkedConnected(MQTTAsync client) const {
    return ConnectProgressOf(client) == ConnectProgress::Connected;
}

void SessionTable::ForgetLastPublish() {
    std::lock_guard<std::mutex> lock(mutex_);
    lastPublish_ = LastPublish{};
}

bool SessionTable::BeginPublish(MQTTAsync client, int limit, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    publishSettled_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const BrokerSession* session = SessionOf(client);
        return session == nullptr || session->unconfirmedPublishes < limit;
    });
    if (BrokerSession* session = SessionOf(client)) {
        const auto idle =
            static_cast<uint32_t>(platform::TickCountMs() - session->publishProgressMs);
        if (session->unconfirmedPublishes >= limit && idle >= timeoutMs) return false;
        ++session->unconfirmedPublishes;
    }
    lastPublish_ = LastPublish{};
    lastPublish_.client = client;
    return true;
}

bool SessionTable::IsPublishWindowStalled(MQTTAsync client, int limit, uint32_t timeoutMs) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const BrokerSession* session = SessionOf(client);
    if (session == nullptr || session->unconfirmedPublishes < limit) return false;
    return static_cast<uint32_t>(platform::TickCountMs() - session->publishProgressMs) >= timeoutMs;
}

int SessionTable::UnconfirmedPublishes(MQTTAsync client) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const BrokerSession* session = SessionOf(client);
    return session == nullptr ? 0 : session->unconfirmedPublishes;
}

void SessionTable::TrackPublishToken(MQTTAsync client, MQTTAsync_token token) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lastPublish_.client != client || lastPublish_.token) return;
    lastPublish_.token = token;
    for (const MQTTAsync_token early : lastPublish_.early) {
        if (early == token) lastPublish_.confirmed = true;
    }
    lastPublish_.early.clear();
}

void SessionTable::SettlePublish(MQTTAsync client, std::optional<MQTTAsync_token> confirmed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        BrokerSession* session = SessionOf(client);
        if (session != nullptr && session->unconfirmedPublishes > 0) {
            --session->unconfirmedPublishes;
            session->publishProgressMs = platform::TickCountMs();
        }
        if (confirmed && client != nullptr && lastPublish_.client == client) {
            if (!lastPublish_.token) {
                lastPublish_.early.push_back(*confirmed);
            } else if (*lastPublish_.token == *confirmed) {
                lastPublish_.confirmed = true;
            }
        }
    }
    publishSettled_.notify_all();
}

bool SessionTable::LastPublishConfirmed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastPublish_.confirmed;
}

std::optional<SubscriptionAnswer> SessionTable::TrackSubscription(MQTTAsync client,
                                                                  MQTTAsync_token token,
                                                                  const std::string& topic,
                                                                  int qos) {
    std::lock_guard<std::mutex> lock(mutex_);
    BrokerSession* session = SessionOf(client);
    if (session == nullptr) return std::nullopt;
    const auto early = session->earlySubscriptionAnswers.find(token);
    if (early != session->earlySubscriptionAnswers.end()) {
        SubscriptionAnswer answer{*UriOf(client), topic, qos, early->second};
        session->earlySubscriptionAnswers.erase(early);
        return answer;
    }
    session->subscriptions[token] = PendingSubscription{topic, qos};
    return std::nullopt;
}

std::optional<SubscriptionAnswer> SessionTable::AnswerSubscription(MQTTAsync client,
                                                                   MQTTAsync_token token,
                                                                   int grantedQos) {
    std::lock_guard<std::mutex> lock(mutex_);
    BrokerSession* session = SessionOf(client);
    if (session == nullptr) return std::nullopt;
    const auto pending = session->subscriptions.find(token);
    if (pending == session->subscriptions.end()) {
        session->earlySubscriptionAnswers[token] = grantedQos;
        return std::nullopt;
    }
    SubscriptionAnswer answer{*UriOf(client), pending->second.topic, pending->second.qos,
                              grantedQos};
    session->subscriptions.erase(pending);
    return answer;
}

bool SessionTable::FirstDowngradeOf(const std::string& brokerUri, const std::string& topic) {
    std::lock_guard<std::mutex> lock(mutex_);
    return downgradesTold_.emplace(brokerUri, topic).second;
}

void SessionTable::BeginDisconnect(MQTTAsync client) {
    std::lock_guard<std::mutex> lock(mutex_);
    disconnects_[client] = false;
}

void SessionTable::ConfirmDisconnect(MQTTAsync client) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = disconnects_.find(client);
    if (it != disconnects_.end()) it->second = true;
}

void SessionTable::ForgetDisconnects() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<MQTTAsync, bool>().swap(disconnects_);
}

bool SessionTable::DisconnectConfirmed(MQTTAsync client) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = disconnects_.find(client);
    return it != disconnects_.end() && it->second;
}

std::size_t SessionTable::AbandonedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return abandoned_.size();
}

std::size_t SessionTable::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.size();
}

}  // namespace mqttdrv
