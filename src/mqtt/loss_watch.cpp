/*
 * Keeps per-broker evidence, keyed by broker URI, from lost connections. Review sorts each loss
 * into one of three cases: a suspect tried alone was still pending, so it is refused; the same
 * topics were pending at two losses in a row, so they become suspects; or a run of short-lived
 * connections points to a shared client identifier. TurnOf then lets suspects out one at a time on
 * a client. NoteUnreachable drops the evidence but keeps refused topics, and Forget drops every
 * broker.
 */
#include "mqtt/loss_watch.h"

#include <algorithm>
#include <iterator>

namespace mqttdrv {
namespace {

// A takeover ends a connection as soon as the other client connects: at the other's read cycle.
constexpr uint32_t kShortLivedMs = 10000;
constexpr int kShortLossesForTakeover = 3;

}  // namespace

ConnectionLossWatch::Findings ConnectionLossWatch::Review(const LostConnection& lost,
                                                          const std::string& clientId) {
    Findings findings;
    // operator[] makes the broker's entry at its first loss; TurnOf only looks entries up, so a
    // broker never lost always gets Go.
    Broker& broker = brokers_[lost.brokerUri];

    // The topic being tried was the only suspect allowed out, and it was still unanswered when the
    // connection closed. It stays refused until Forget.
    if (!broker.trying.empty() && lost.pendingTopics.count(broker.trying) != 0) {
        // Out alone and the connection closed on it: this is the one.
        const std::string topic = broker.trying;
        broker.suspects.erase(topic);
        broker.refused.insert(topic);
        broker.trying.clear();
        broker.tryingClient = nullptr;
        broker.lastPending.clear();
        findings.closing.push_back(
            {topic, "Broker " + lost.brokerUri + ": closed the connection when topic " + topic +
                        " was subscribed (a broker does so for a topic the client may not "
                        "read); the topic stays unsubscribed until the driver is opened again, "
                        "so the other items update. Check the broker's access rules for this "
                        "user and topic."});
        return findings;
    }
    if (!lost.pendingTopics.empty()) {
        // Suspects are topics pending at this loss and at the previous one. For example, {a,b}
        // followed by {b,c} makes b a suspect.
        std::set<std::string> again;
        std::set_intersection(lost.pendingTopics.begin(), lost.pendingTopics.end(),
                              broker.lastPending.begin(), broker.lastPending.end(),
                              std::inserter(again, again.end()));
        broker.suspects.insert(again.begin(), again.end());
        broker.lastPending = lost.pendingTopics;
        // The connection is gone, so no topic is out on a client any more, and the next TurnOf on
        // a new client picks a suspect afresh.
        if (broker.tryingClient != nullptr) broker.trying.clear();
        broker.tryingClient = nullptr;
        return findings;
    }
    broker.lastPending.clear();

    if (!lost.wasConnected) return findings;
    // A connection that lived 10 s or more ends the run of short losses and lets the takeover line
    // be logged again.
    if (lost.livedMs >= kShortLivedMs) {
        broker.shortLosses = 0;
        broker.takeoverTold = false;
        return findings;
    }
    // The line is logged once per run, at the third short loss in a row.
    if (++broker.shortLosses >= kShortLossesForTakeover && !broker.takeoverTold) {
        broker.takeoverTold = true;
        findings.causes.push_back(
            "Broker " + lost.brokerUri + ": the connection was lost " +
            std::to_string(broker.shortLosses) +
            " times in a row within seconds of being made, while the broker kept taking new "
            "ones; another client with the same client identifier \"" +
            clientId +
            "\" (Str1) is the likely cause: a broker ends the older connection when the same "
            "identifier connects again. Give each host its own client identifier.");
    }
    return findings;
}

SubscribeTurn ConnectionLossWatch::TurnOf(const std::string& brokerUri, const std::string& topic,
                                          MQTTAsync client, const SessionTable& table) {
    const auto it = brokers_.find(brokerUri);
    if (it == brokers_.end()) return SubscribeTurn::Go;
    Broker& broker = it->second;
    if (broker.refused.count(topic) != 0) return SubscribeTurn::Refused;
    if (broker.suspects.count(topic) == 0) return SubscribeTurn::Go;
    // On the same client, other suspects wait while the tried one is pending. Once it is answered,
    // it is cleared of suspicion and the asking topic becomes the one tried.
    if (!broker.trying.empty() && broker.tryingClient == client) {
        if (table.SubscriptionPending(client, broker.trying)) return SubscribeTurn::Wait;
        broker.suspects.erase(broker.trying);  // answered: not this one
        if (broker.suspects.count(topic) == 0) return SubscribeTurn::Go;
    }
    broker.trying = topic;
    broker.tryingClient = client;
    return SubscribeTurn::Go;
}

// Refused topics and the takeover flag are kept.
void ConnectionLossWatch::NoteUnreachable(const std::string& brokerUri) {
    const auto it = brokers_.find(brokerUri);
    if (it == brokers_.end()) return;
    Broker& broker = it->second;
    broker.shortLosses = 0;
    broker.lastPending.clear();
    broker.suspects.clear();
    broker.trying.clear();
    broker.tryingClient = nullptr;
}

void ConnectionLossWatch::Forget() { brokers_.clear(); }

}  // namespace mqttdrv
