/*
 * Keeps, under one mutex, a map from broker URI to the session of its client: connect progress,
 * pending subscription tokens, the publish window and the cache of received messages. Library
 * callbacks report into it from the library's threads, while the host's thread reads it and waits
 * on it; publishSettled_ wakes publishers blocked in BeginPublish whenever a publish settles or a
 * client is taken out. Clients removed by Abandon, AbandonLost, TakeStalled or TakeClient go onto
 * a list that TakeAbandoned hands out once. Lost connections are handed out the same way by
 * TakeLostConnections. Atomic flags let both takers return without locking when nothing waits.
 */
#include "mqtt/session_table.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/clock.h"

namespace mqttdrv {

// Null when the URI has no session.
MQTTAsync SessionTable::FindClient(const std::string& brokerUri) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(brokerUri);
    return it == sessions_.end() ? nullptr : it->second.client;
}

void SessionTable::Insert(const std::string& brokerUri, MQTTAsync client) {
    std::lock_guard<std::mutex> lock(mutex_);
    BrokerSession& session = sessions_[brokerUri];
    // operator[] creates a missing entry; the reset keeps a reused URI from inheriting counts,
    // tokens or cached messages from an earlier client.
    session = BrokerSession{};
    session.client = client;
    // Counted as an answer from now, so TakeStalled and BeginPublish do not judge a new client
    // silent since tick zero.
    session.lastAnswerMs = platform::TickCountMs();
}

bool SessionTable::Abandon(MQTTAsync client) {
    if (client == nullptr) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    bool removed = false;
    // Every entry holding this handle is removed, though one client serves one URI.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.client == client) {
            it = sessions_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // Pushed once even when several entries matched; a handle no longer in the table is not added,
    // and false is returned.
    if (removed) {
        abandoned_.push_back(client);
        // Set under the lock after the push, so a taker that sees the flag set finds the handle in
        // the list.
        anyAbandoned_.store(true);
        publishSettled_.notify_all();  // a publisher waiting on this client waits no longer
    }
    return removed;
}

void SessionTable::AbandonLost(MQTTAsync client) {
    if (client == nullptr) return;
    {
        // The record is made before Abandon erases the session; the lock is released first because
        // Abandon takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string* uri = UriOf(client);
        const BrokerSession* session = SessionOf(client);
        if (uri != nullptr && session != nullptr) {
            LostConnection lost;
            lost.brokerUri = *uri;
            lost.wasConnected = session->connected;
            // Unsigned arithmetic modulo 2^32 survives the tick counter wrapping: 5 minus
            // 0xFFFFFFFB gives 10.
            lost.livedMs = static_cast<uint32_t>(platform::TickCountMs() - session->connectedAtMs);
            // Subscriptions still awaiting an answer; a set, so one topic asked twice is listed
            // once.
            for (const auto& [token, pending] : session->subscriptions) {
                lost.pendingTopics.insert(pending.topic);
            }
            lost_.push_back(std::move(lost));
            anyLost_.store(true);
        }
    }
    Abandon(client);
}

std::vector<LostConnection> SessionTable::TakeLostConnections() {
    std::vector<LostConnection> taken;
    // Lock-free check first, so the common empty case skips the mutex; the flag is cleared under
    // the lock before the swap, so a loss recorded afterwards sets it again.
    if (!anyLost_.load()) return taken;
    std::lock_guard<std::mutex> lock(mutex_);
    anyLost_.store(false);
    taken.swap(lost_);
    return taken;
}

std::vector<StalledClient> SessionTable::TakeStalled(uint32_t silentMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<StalledClient> stalled;
    const uint32_t now = platform::TickCountMs();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        const BrokerSession& session = it->second;
        // Silent since the later of the last answer and the oldest publish going out.
        const uint32_t silent = std::min(static_cast<uint32_t>(now - session.lastAnswerMs),
                                         static_cast<uint32_t>(now - session.waitingSinceMs));
        // A session with nothing unconfirmed is never stalled, however long the broker has been
        // quiet. For example, with a last answer 3000 ms ago and the oldest publish out 500 ms
        // ago, silence is 500 ms, so a client that publishes after a long quiet is not stalled at
        // once.
        if (session.unconfirmedPublishes == 0 || silent < silentMs) {
            ++it;
            continue;
        }
        // Post-increment moves the iterator on before TakeOut erases the entry it pointed at.
        stalled.push_back(TakeOut(it++, silent));
    }
    // Publishers blocked in BeginPublish on a taken client wake, find no session and stop waiting.
    if (!stalled.empty()) publishSettled_.notify_all();
    return stalled;
}

std::optional<StalledClient> SessionTable::TakeClient(MQTTAsync client) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->second.client != client) continue;
        // Here silence counts from the last answer alone, not from the oldest publish as in
        // TakeStalled.
        const uint32_t silent = platform::TickCountMs() - it->second.lastAnswerMs;
        StalledClient taken = TakeOut(it, silent);
        publishSettled_.notify_all();
        return taken;
    }
    return std::nullopt;
}

StalledClient SessionTable::TakeOut(std::map<std::string, BrokerSession>::iterator it,
                                    uint32_t silentMs) {
    // Callers hold mutex_; the entry is erased, so the iterator is dead on return.
    const BrokerSession& session = it->second;
    StalledClient taken{
        it->first, session.client,         session.unconfirmedPublishes, session.lastPublishQos,
        silentMs,  session.qos2Downgraded, session.confirmedQos2};
    // Every client taken out joins the abandoned list handed out by TakeAbandoned.
    abandoned_.push_back(session.client);
    anyAbandoned_.store(true);
    sessions_.erase(it);
    return taken;
}

std::vector<MQTTAsync_token> SessionTable::Qos2ConfirmationsToCheck(MQTTAsync client, int every) {
    std::lock_guard<std::mutex> lock(mutex_);
    BrokerSession* session = SessionOf(client);
    // Nothing until at least every QoS 2 confirmations have arrived since the last check. Then the
    // count restarts and a copy of the kept tokens is returned; with every = 5, the call after the
    // fifth confirmation returns them.
    if (session == nullptr || session->qos2ConfirmedSinceCheck < every) return {};
    session->qos2ConfirmedSinceCheck = 0;
    return session->confirmedQos2;
}

std::vector<MQTTAsync> SessionTable::TakeAbandoned() {
    std::vector<MQTTAsync> taken;
    // Same lock-free check and flag order as TakeLostConnections.
    if (!anyAbandoned_.load()) return taken;
    std::lock_guard<std::mutex> lock(mutex_);
    anyAbandoned_.store(false);
    taken.swap(abandoned_);
    return taken;
}

std::vector<ClosingClient> SessionTable::TakeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ClosingClient> taken;
    // Sessions with a null client are dropped without being returned.
    for (const auto& [uri, session] : sessions_) {
        if (session.client != nullptr) {
            taken.push_back({uri, session.client, session.unconfirmedPublishes});
        }
    }
    sessions_.clear();
    // Swapped with an empty set so the memory is released, not just emptied; every downgrade may
    // then be reported again.
    std::set<std::pair<std::string, std::string>>().swap(downgradesTold_);
    // Early confirmations belong to clients about to be closed; their memory goes with them.
    std::vector<MQTTAsync_token>().swap(lastPublish_.early);
    return taken;
}

bool SessionTable::HoldsClients() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays true while abandoned handles wait for TakeAbandoned, even when no session is left.
    return !sessions_.empty() || !abandoned_.empty();
}

std::optional<TopicValue> SessionTable::ReadTopic(const std::string& brokerUri,
                                                  const std::string& topic) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(brokerUri);
    if (it == sessions_.end()) return std::nullopt;
    // Nothing when the URI has no session; otherwise whatever the cache's Lookup gives.
    return it->second.cache.Lookup(topic);
}

bool SessionTable::RegisterTopic(const std::string& brokerUri, const std::string& topic) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(brokerUri);
    // A topic cannot be registered before its URI has a session.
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
    // A message from a client no longer in the table is dropped.
    if (session == nullptr) return false;
    // Any received message counts as an answer, which keeps a busy session from looking stalled.
    session->lastAnswerMs = platform::TickCountMs();
    return session->cache.Store(topic, std::move(payload));
}

// Callers hold mutex_; the search is linear because the map is keyed by URI, not by handle.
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
    // Reuses the const search and drops const from its result, so both overloads find the same
    // session.
    return const_cast<BrokerSession*>(std::as_const(*this).SessionOf(client));
}

void SessionTable::BeginConnect(MQTTAsync client) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (BrokerSession* session = SessionOf(client)) {
        // Clears the previous attempt's failure and TLS lines, so a reconnect reports only its
        // own.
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
    // Connecting counts as an answer and starts the lifetime that AbandonLost reports.
    session->lastAnswerMs = session->connectedAtMs = platform::TickCountMs();
    return true;
}

void SessionTable::MarkConnectFailed(MQTTAsync client, ConnectFailure failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (BrokerSession* session = SessionOf(client)) {
        // The TLS lines gathered by NoteTlsError during this attempt travel with the failure.
        failure.tlsErrors = session->tlsErrors;
        session->failure = std::move(failure);
        session->connectFailed = true;
    }
}

void SessionTable::NoteTlsError(MQTTAsync client, std::string line) {
    constexpr std::size_t kKeptLines = 8;
    std::lock_guard<std::mutex> lock(mutex_);
    BrokerSession* session = SessionOf(client);
    // Only the first eight lines of an attempt are kept; later ones are dropped until BeginConnect
    // clears the list.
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
    // Pending means neither connected nor failed yet.
    return session->connectFailed ? ConnectProgress::Failed : ConnectProgress::Pending;
}

bool SessionTable::IsMarkedConnected(MQTTAsync client) const {
    return ConnectProgressOf(client) == ConnectProgress::Connected;
}

void SessionTable::ForgetLastPublish() {
    std::lock_guard<std::mutex> lock(mutex_);
    // After this, LastPublishConfirmed answers false until a new publish is confirmed.
    lastPublish_ = LastPublish{};
}

// Waits under the lock while the client has limit or more unconfirmed publishes, then counts one
// more. It returns Stalled without counting once the session has been silent for timeoutMs. It
// returns Crowded, and counts anyway, once timeoutMs has passed while answers keep coming.
// Otherwise it returns Room, including when the session is gone, in which case nothing is counted.
WindowWait SessionTable::BeginPublish(MQTTAsync client, int limit, int qos, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint32_t start = platform::TickCountMs();
    WindowWait outcome = WindowWait::Room;
    for (;;) {
        BrokerSession* session = SessionOf(client);
        if (session == nullptr || session->unconfirmedPublishes < limit) break;
        const uint32_t now = platform::TickCountMs();
        const auto waited = static_cast<uint32_t>(now - start);
        // With timeoutMs 5000, 1000 ms waited and 3000 ms of silence, the next wait lasts at most
        // min(4000, 2000) = 2000 ms, which is when the window would count as stalled.
        const uint32_t silent = std::min(static_cast<uint32_t>(now - session->lastAnswerMs),
                                         static_cast<uint32_t>(now - session->waitingSinceMs));
        // Returns without counting the publish and without touching lastPublish_.
        if (silent >= timeoutMs) return WindowWait::Stalled;
        if (waited >= timeoutMs) {
            // Slow, but answering: the library queues this one.
            outcome = WindowWait::Crowded;
            break;
        }
        // Room is signalled; an answer of another kind only moves the moment the window would
        // count as stalled, which is looked at again on waking.
        publishSettled_.wait_for(
            lock, std::chrono::milliseconds(std::min(timeoutMs - waited, timeoutMs - silent)));
    }
    if (BrokerSession* session = SessionOf(client)) {
        // The window's silence clock starts with the first unconfirmed publish, not with each one.
        if (session->unconfirmedPublishes++ == 0) session->waitingSinceMs = platform::TickCountMs();
        session->lastPublishQos = qos;
    }
    // The previous publish's token and early confirmations are discarded; only the latest publish
    // is followed.
    lastPublish_ = LastPublish{};
    lastPublish_.client = client;
    return outcome;
}

void SessionTable::TrackPublishToken(MQTTAsync client, MQTTAsync_token token) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first token for the client of the last BeginPublish is taken; later calls change
    // nothing.
    if (lastPublish_.client != client || lastPublish_.token) return;
    lastPublish_.token = token;
    // A confirmation that arrived before its token was known was parked in early by SettlePublish,
    // and is matched here.
    for (const MQTTAsync_token early : lastPublish_.early) {
        if (early == token) lastPublish_.confirmed = true;
    }
    lastPublish_.early.clear();
}

void SessionTable::SettlePublish(MQTTAsync client, std::optional<MQTTAsync_token> confirmed,
                                 int qos) {
    // Enough to recognise the QoS 2 publishes a library may hold in flight (its window is ten).
    constexpr std::size_t kKeptQos2Tokens = 16;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        BrokerSession* session = SessionOf(client);
        if (session != nullptr) {
            const uint32_t now = platform::TickCountMs();
            session->lastAnswerMs = now;
            // Never goes below zero, even if more settles arrive than publishes were counted.
            if (session->unconfirmedPublishes > 0) --session->unconfirmedPublishes;
            // The next unconfirmed one is waited for from now on.
            session->waitingSinceMs = now;
            if (confirmed && qos == 2) {
                std::vector<MQTTAsync_token>& kept = session->confirmedQos2;
                // The oldest token is dropped first, so the 17th confirmation removes the first.
                if (kept.size() >= kKeptQos2Tokens) kept.erase(kept.begin());
                kept.push_back(*confirmed);
                ++session->qos2ConfirmedSinceCheck;
            }
        }
        if (confirmed && client != nullptr && lastPublish_.client == client) {
            // The library's thread may confirm before TrackPublishToken has stored the token, so
            // the confirmation is parked until then.
            if (!lastPublish_.token) {
                lastPublish_.early.push_back(*confirmed);
            } else if (*lastPublish_.token == *confirmed) {
                lastPublish_.confirmed = true;
            }
        }
    }
    // Notified after the lock is released, on every settle, confirmed or not, since either frees a
    // place in the window.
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
    // The grant may arrive before the token is tracked; AnswerSubscription parks it in
    // earlySubscriptionAnswers, and it is paired here.
    const auto early = session->earlySubscriptionAnswers.find(token);
    if (early != session->earlySubscriptionAnswers.end()) {
        SubscriptionAnswer answer{*UriOf(client), topic, qos, early->second};
        // A grant of 1 for a request of 2 marks the session as downgraded; other grants do not.
        if (qos == 2 && early->second == 1) session->qos2Downgraded = true;
        session->earlySubscriptionAnswers.erase(early);
        return answer;
    }
    // A token that is already pending is overwritten.
    session->subscriptions[token] = PendingSubscription{topic, qos};
    return std::nullopt;
}

std::optional<SubscriptionAnswer> SessionTable::AnswerSubscription(MQTTAsync client,
                                                                   MQTTAsync_token token,
                                                                   int grantedQos) {
    std::lock_guard<std::mutex> lock(mutex_);
    BrokerSession* session = SessionOf(client);
    if (session == nullptr) return std::nullopt;
    session->lastAnswerMs = platform::TickCountMs();
    const auto pending = session->subscriptions.find(token);
    if (pending == session->subscriptions.end()) {
        // Unknown token: the request side has not tracked it yet, so the grant waits for
        // TrackSubscription.
        session->earlySubscriptionAnswers[token] = grantedQos;
        return std::nullopt;
    }
    SubscriptionAnswer answer{*UriOf(client), pending->second.topic, pending->second.qos,
                              grantedQos};
    if (answer.askedQos == 2 && grantedQos == 1) session->qos2Downgraded = true;
    session->subscriptions.erase(pending);
    return answer;
}

bool SessionTable::FirstDowngradeOf(const std::string& brokerUri, const std::string& topic) {
    std::lock_guard<std::mutex> lock(mutex_);
    // True only the first time a URI and topic pair is seen, so each downgrade is told once until
    // TakeAll forgets them.
    return downgradesTold_.emplace(brokerUri, topic).second;
}

void SessionTable::BeginDisconnect(MQTTAsync client) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Beginning again resets an earlier confirmation for the same handle.
    disconnects_[client] = false;
}

void SessionTable::ConfirmDisconnect(MQTTAsync client) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = disconnects_.find(client);
    // A confirmation for a disconnect that was never begun is ignored.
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

bool SessionTable::SubscriptionPending(MQTTAsync client, const std::string& topic) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const BrokerSession* session = SessionOf(client);
    if (session == nullptr) return false;
    // Linear over pending tokens: true while any request for the topic awaits its grant.
    for (const auto& [token, pending] : session->subscriptions) {
        if (pending.topic == topic) return true;
    }
    return false;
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
