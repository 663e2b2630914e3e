// What the host's calls notice about brokers between them: publishes left unanswered, and what
// repeated connection losses say.
#include <algorithm>

#include "host/host_services.h"
#include "host/log_sentences.h"
#include "host/rejection_line.h"
#include "mqtt/broker_sessions.h"
#include "mqtt/stall_report.h"
#include "platform/clock.h"
#include "text/utf8.h"

namespace mqttdrv {
namespace {

void Log(const std::string& line) { host::LogMessage(Utf8ToWideLenient(line)); }

// The library's list of a client's pending publishes: queued ones first, then those in flight,
// which it keeps at most kMaxInflight of.
std::vector<MQTTAsync_token> PendingTokens(const MqttApi& api, MQTTAsync client) {
    std::vector<MQTTAsync_token> pending;
    MQTTAsync_token* tokens = nullptr;
    if (api.getPendingTokens(client, &tokens) == MQTTASYNC_SUCCESS && tokens != nullptr) {
        for (const MQTTAsync_token* at = tokens; *at != -1; ++at) pending.push_back(*at);
    }
    if (tokens != nullptr) api.free(tokens);
    return pending;
}

StallFacts FactsOf(const MqttApi& api, const StalledClient& stalled, bool waitingWrite) {
    StallFacts facts;
    facts.brokerUri = stalled.brokerUri;
    facts.qos = stalled.qos;
    facts.silentMs = stalled.silentMs;
    facts.unconfirmed = stalled.unconfirmedPublishes;
    facts.qos2Downgraded = stalled.qos2Downgraded;
    const std::vector<MQTTAsync_token> pending = PendingTokens(api, stalled.client);
    const auto held =
        static_cast<int>(std::count_if(pending.begin(), pending.end(), [&](MQTTAsync_token token) {
            return std::find(stalled.confirmedQos2.begin(), stalled.confirmedQos2.end(), token) !=
                   stalled.confirmedQos2.end();
        }));
    facts.qos2AnsweredAsQos1 = held > 0;
    // The oldest publishes are the ones in flight; the rest never left the queue.
    const int inFlight = std::min(static_cast<int>(pending.size()), kMaxInflight) - held;
    facts.handedToBroker = std::clamp(inFlight, 0, stalled.unconfirmedPublishes);
    facts.neverSent = stalled.unconfirmedPublishes - facts.handedToBroker + (waitingWrite ? 1 : 0);
    return facts;
}

}  // namespace

bool BrokerSessions::DropClientHeldByQos2Acks(const std::string& brokerUri, MQTTAsync client) {
    const std::vector<MQTTAsync_token> confirmed =
        table_.Qos2ConfirmationsToCheck(client, kMaxInflight);
    if (confirmed.empty()) return false;
    const std::vector<MQTTAsync_token> pending = PendingTokens(binding_.api, client);
    const auto held =
        static_cast<int>(std::count_if(pending.begin(), pending.end(), [&](MQTTAsync_token token) {
            return std::find(confirmed.begin(), confirmed.end(), token) != confirmed.end();
        }));
    if (held < kMaxInflight || !table_.TakeClient(client)) return false;
    if (qos2AnsweredAsQos1Told_.insert(brokerUri).second) {
        Log(DescribeQos2AnsweredAsQos1(brokerUri, held));
    }
    DestroyAbandonedClients();
    return true;
}

void BrokerSessions::TendClients() {
    // A write burst need not look at every client at every write: a stall is a matter of the
    // connection time-out (1.5 s and more), and a write waiting for room finds its own.
    constexpr uint32_t kStallLookEveryMs = 20;
    const uint32_t now = platform::TickCountMs();
    if (static_cast<uint32_t>(now - lastStallLookMs_) >= kStallLookEveryMs) {
        lastStallLookMs_ = now;
        DropStalledClients(table_.TakeStalled(parameters_.connectionTimeoutMs), nullptr);
    }
    ReviewLostConnections();
}

void BrokerSessions::DropStalledClients(const std::vector<StalledClient>& stalled,
                                        MQTTAsync waiting) {
    for (const StalledClient& client : stalled) {
        // Told before the connection is made afresh, so the log reads in order.
        StallFacts facts = FactsOf(binding_.api, client, client.client == waiting);
        facts.silentMs = parameters_.connectionTimeoutMs;  // at least; the figure operators set
        Log(DescribeStall(facts));
        diagnosis_.Connected(client.brokerUri);  // a failure of the new connection is news
    }
    // Clients lost otherwise are destroyed when the next connect needs it, within that call's
    // deadline.
    if (!stalled.empty()) DestroyAbandonedClients();
}

void BrokerSessions::ReviewLostConnections() {
    for (const LostConnection& lost : table_.TakeLostConnections()) {
        const ConnectionLossWatch::Findings findings =
            lossWatch_.Review(lost, parameters_.clientId);
        for (const ClosingTopic& closing : findings.closing) {
            host::LogMessage(ComposeRejectionLine(sentences::kSubscriptionRejected,
                                                  Utf8ToWideLenient(closing.topic)));
            Log(closing.cause);
        }
        for (const std::string& cause : findings.causes) Log(cause);
    }
}

}  // namespace mqttdrv
