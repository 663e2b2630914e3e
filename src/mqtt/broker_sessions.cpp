#include "mqtt/broker_sessions.h"

#include <algorithm>
#include <vector>

#include "host/host_services.h"
#include "host/log_sentences.h"
#include "mqtt/bounded_wait.h"
#include "mqtt/client_callbacks.h"
#include "mqtt/connect_cause.h"
#include "mqtt/subscription_report.h"
#include "platform/files.h"
#include "platform/private_file.h"
#include "platform/system_identity.h"
#include "platform/tcp_probe.h"
#include "platform/tls_probe.h"
#include "text/utf8.h"

namespace mqttdrv {
namespace {

// Used only when the machine will not tell its name.
constexpr const char* kFallbackClientId = "UDrvMQTT";
constexpr int32_t kMaxKeepAliveSeconds = 65535;  // a 16-bit field of the connect packet
// MQTT 3.1.1, 1.5.3: a UTF-8 string field carries at most 65,535 bytes.
constexpr std::size_t kMaxClientIdBytes = 65535;

// The TLS options' structure version this driver fills: up to ALPN, of which it uses nothing past
// the error callback (3).
constexpr int kSslOptionsVersion = 5;
// How long a look at a broker after a failed connect may take.
constexpr uint32_t kProbeLimitMs = 1000;
constexpr uint32_t kTimedOutProbeLimitMs = 250;
// A handshake of the driver's own may take longer on a busy machine; it runs only after a failure
// the library reported early.
constexpr uint32_t kTlsProbeLimitMs = 2000;

// What the library reported for a failed connect, as one text: equal texts, equal causes.
std::string FailureSignature(const ConnectAttempt& attempt) {
    std::string signature = attempt.timedOut ? "timed out" : "failed";
    if (attempt.failure) {
        signature += "|" + std::to_string(attempt.failure->code) + "|" + attempt.failure->message;
        for (const std::string& line : attempt.failure->tlsErrors) signature += "|" + line;
    }
    return signature;
}

std::string OlderTlsOptionsNote(int version) {
    std::string missing = "nothing this driver uses";
    if (version < 2) {
        missing =
            "the check that a broker's certificate names its host, and OpenSSL's reasons "
            "for TLS failures";
    } else if (version < 3) {
        missing = "OpenSSL's reasons for TLS failures";
    }
    return "The client library takes TLS options only up to version " + std::to_string(version) +
           " (this driver fills version " + std::to_string(kSslOptionsVersion) +
           "); missing: " + missing + ". Install Paho MQTT C 1.3.12 or newer.";
}

bool IsTlsUri(const std::string& brokerUri) {
    return brokerUri.size() >= 7 && brokerUri.compare(0, 6, "ssl://") == 0;
}

}  // namespace

BrokerSessions::BrokerSessions() = default;

BrokerSessions::~BrokerSessions() = default;

bool BrokerSessions::Bind() { return BindMqttApi(binding_); }

void BrokerSessions::Configure(ConnectionParameters parameters) {
    parameters_ = std::move(parameters);
    notesTold_.clear();
    diagnosed_.clear();
    lossWatch_.Forget();
    qos2AnsweredAsQos1Told_.clear();
    // Trust lists follow the new entries; a connection standing keeps what it was made with.
    trustFiles_.clear();
}

void BrokerSessions::DestroyAbandonedClients() {
    for (MQTTAsync client : table_.TakeAbandoned()) DestroyClient(client);
}

MQTTAsync BrokerSessions::GetOrCreateClient(const std::string& brokerUri, int& rc) {
    rc = 0;
    DestroyAbandonedClients();
    if (MQTTAsync existing = table_.FindClient(brokerUri)) return existing;

    std::string& clientId = parameters_.clientId;
    if (clientId.empty()) clientId = platform::HostName().value_or(kFallbackClientId);
    if (clientId.empty()) clientId = kFallbackClientId;

    const MqttApi& api = binding_.api;
    MQTTAsync client = nullptr;
    rc = api.create(&client, brokerUri.c_str(), clientId.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                    nullptr);
    if (rc != MQTTASYNC_SUCCESS) return nullptr;
    auto context = std::make_unique<ClientContext>();
    context->sessions = this;
    context->client = client;
    api.setCallbacks(client, context.get(), callbacks::OnConnectionLost,
                     callbacks::OnMessageArrived, nullptr);
    contexts_[client] = std::move(context);
    table_.Insert(brokerUri, client);
    return client;
}

ClientContext* BrokerSessions::ContextOf(MQTTAsync client) const {
    const auto it = contexts_.find(client);
    return it == contexts_.end() ? nullptr : it->second.get();
}

void BrokerSessions::DestroyClient(MQTTAsync client) {
    MQTTAsync handle = client;
    binding_.api.destroy(&handle);
    // The library calls nothing back for a destroyed client: its context can go.
    contexts_.erase(client);
}

SessionResult BrokerSessions::EnsureConnected(const std::string& brokerUri,
                                              const CredentialSource& credentials,
                                              MQTTAsync& client) {
    // A new client would send it and the broker refuse it, after the whole time-out, on every
    // attempt; a client made before the identifier changed keeps its own.
    if (parameters_.clientId.size() > kMaxClientIdBytes &&
        table_.FindClient(brokerUri) == nullptr) {
        return {SessionOutcome::ClientIdTooLong};
    }
    int rc = 0;
    client = GetOrCreateClient(brokerUri, rc);
    if (client == nullptr) return {SessionOutcome::ClientNotCreated};
    const MqttApi& api = binding_.api;
    if (table_.IsMarkedConnected(client) || api.isConnected(client) != 0) return {};

    // Kept alive until the connect call has taken its copies.
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
    std::string trustStore;
    const BrokerTlsEntry* entry = nullptr;
    std::vector<std::string> notes;
    if (IsTlsUri(brokerUri)) {
        const TlsParameters& tls = parameters_.tls;
        if (tls.trustStorePath.empty()) return {SessionOutcome::TlsWithoutCaFile};
        if (const std::optional<BrokerAddress> address = ParseBrokerUri(brokerUri)) {
            entry = FindTlsEntry(tls, *address);
        }
        if (entry != nullptr && !entry->problems.empty())
            return RefuseUnusableEntry(brokerUri, *entry);
        if (entry != nullptr && !entry->note.empty() && notesTold_.insert(brokerUri).second) {
            notes.push_back("Broker " + brokerUri + ": " + entry->note);
        }
        // File names handed to the library are in the platform's own encoding.
        trustStore = platform::NativePath(tls.trustStorePath);
        if (entry != nullptr && !entry->trustedPem.empty()) {
            std::unique_ptr<platform::PrivateFile>& file = trustFiles_[brokerUri];
            if (!file) file = platform::PrivateFile::Create(entry->trustedPem);
            if (!file) {
                return RefuseUnusableEntry(
                    brokerUri,
                    "the list of certificates trusted for this broker cannot be "
                    "written to the temporary folder; check its free space and rights");
            }
            trustStore = file->Name();
        }
        ssl.struct_version = kSslOptionsVersion;
        ssl.trustStore = trustStore.c_str();
        ssl.keyStore = nullptr;
        ssl.privateKey = nullptr;
        ssl.privateKeyPassword = nullptr;
        ssl.enabledCipherSuites = nullptr;
        ssl.enableServerCertAuth = 1;
        ssl.verify = tls.verifyHostName ? 1 : 0;
        if (entry != nullptr) {
            ssl.verify = entry->verifyHostName ? 1 : 0;
            if (!entry->clientCertificate.empty()) {
                ssl.keyStore = entry->clientCertificate.c_str();
                ssl.privateKey = entry->clientKey.c_str();
            }
            if (!entry->cipherList.empty()) ssl.enabledCipherSuites = entry->cipherList.c_str();
        }
        ssl.ssl_error_cb = callbacks::OnTlsError;
        ssl.ssl_error_context = ContextOf(client);
    }
    const ConnectCredentials login = credentials ? credentials() : ConnectCredentials{};

    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.struct_version = 3;  // nothing after MQTTVersion is read
    options.keepAliveInterval = std::clamp(parameters_.keepAliveSeconds, 0, kMaxKeepAliveSeconds);
    options.cleansession = 1;
    options.maxInflight = kMaxInflight;
    options.will = nullptr;
    options.username = nullptr;
    options.password = nullptr;
    if (!login.userName.empty()) {
        options.username = login.userName.c_str();
        options.password = login.password.c_str();
    }
    options.connectTimeout = parameters_.connectionTimeoutMs / 1000;
    options.retryInterval = 0;
    options.ssl = IsTlsUri(brokerUri) ? &ssl : nullptr;
    options.onSuccess = callbacks::OnConnectSuccess;
    options.onFailure = callbacks::OnConnectFailure;
    options.context = ContextOf(client);
    options.serverURIcount = 0;
    options.serverURIs = nullptr;
    options.MQTTVersion = MQTTVERSION_DEFAULT;

    table_.BeginConnect(client);
    rc = api.connect(client, &options);
    // An older client library knows fewer TLS options: step down to what it takes.
    while (rc == MQTTASYNC_BAD_STRUCTURE && options.ssl != nullptr && ssl.struct_version > 0) {
        --ssl.struct_version;
        rc = api.connect(client, &options);
    }
    if (options.ssl != nullptr && ssl.struct_version < kSslOptionsVersion && !olderTlsNoted_) {
        olderTlsNoted_ = true;
        notes.push_back(OlderTlsOptionsNote(ssl.struct_version));
    }
    if (rc != MQTTASYNC_SUCCESS) return {SessionOutcome::ConnectRefused, notes};
    SessionResult result = AwaitConnection(client);
    result.causes = std::move(notes);
    if (result.Succeeded()) {
        reportedCauses_.erase(brokerUri);  // a later failure is news again
        diagnosed_.erase(brokerUri);
    } else {
        std::string cause = NewCause(
            brokerUri,
            DiagnoseFailedConnect(brokerUri, client, result, trustStore, entry, ssl.verify != 0));
        if (!cause.empty()) result.causes.push_back(std::move(cause));
    }
    return result;
}

SessionResult BrokerSessions::RefuseUnusableEntry(const std::string& brokerUri,
                                                  const BrokerTlsEntry& entry) {
    std::string problems;
    for (const std::string& problem : entry.problems) {
        problems += (problems.empty() ? "" : "; ") + problem;
    }
    return RefuseUnusableEntry(brokerUri, problems);
}

SessionResult BrokerSessions::RefuseUnusableEntry(const std::string& brokerUri,
                                                  const std::string& problem) {
    // Nothing goes out: the broker would refuse the connection, or the library fail it.
    host::LogMessage(sentences::kConnectFailed);
    SessionResult result{SessionOutcome::ConnectFailed};
    std::string cause = NewCause(brokerUri, "Broker " + brokerUri +
                                                ": not connecting, the station's certificates "
                                                "entry cannot be used: " +
                                                problem + "; check its crt_file_paths.");
    if (!cause.empty()) result.causes.push_back(std::move(cause));
    return result;
}

std::string BrokerSessions::DiagnoseFailedConnect(const std::string& brokerUri, MQTTAsync client,
                                                  const SessionResult& result,
                                                  const std::string& trustStore,
                                                  const BrokerTlsEntry* entry,
                                                  bool verifyHostName) {
    ConnectAttempt attempt;
    attempt.brokerUri = brokerUri;
    attempt.timedOut = result.outcome == SessionOutcome::ConnectTimedOut;
    attempt.timeoutMs = parameters_.connectionTimeoutMs;
    attempt.failure = table_.ConnectFailureOf(client);
    const std::optional<BrokerAddress> address = ParseBrokerUri(brokerUri);
    if (!address) return DescribeConnectFailure(attempt);

    // The same report as last time has the same cause: the broker is not asked again at every
    // read cycle.
    const std::string signature = FailureSignature(attempt);
    const auto known = diagnosed_.find(brokerUri);
    if (known != diagnosed_.end() && known->second.first == signature) return known->second.second;

    const bool brokerRefused =
        attempt.failure && attempt.failure->code >= 1 && attempt.failure->code <= 5;
    const bool probesTls = attempt.failure && !brokerRefused && platform::TlsProbeAvailable();
    const uint32_t tlsLimitMs =
        std::min<uint32_t>(kTlsProbeLimitMs, parameters_.connectionTimeoutMs);
    if (address->tls) {
        attempt.verifyHostName = verifyHostName;
        attempt.trustFile = trustStore;
        if (entry == nullptr || entry->trustedPem.empty()) {
            attempt.trustFileProblem = TrustFileProblem(parameters_.tls.trustStorePath);
        }
        if (entry != nullptr) attempt.clientCertificate = entry->clientCertificate;
        if (probesTls && attempt.trustFileProblem.empty()) {
            platform::TlsProbeRequest request;
            request.host = address->host;
            request.port = address->port;
            request.trustFile = trustStore;
            if (entry != nullptr) {
                request.clientCertificate = entry->clientCertificate;
                request.clientKey = entry->clientKey;
                request.cipherList = entry->cipherList;
            }
            request.greeting = kProbeGreeting;
            request.timeoutMs = tlsLimitMs;
            attempt.tlsProbe = platform::ProbeTls(request);
            // A handshake refused under the entry's minimum: would an older TLS have gone on?
            if (attempt.tlsProbe.ran && !attempt.tlsProbe.handshakeDone &&
                !request.cipherList.empty() && attempt.tlsProbe.verifyError.empty()) {
                request.cipherList.clear();
                request.greeting = {};
                attempt.olderTlsWouldConnect = platform::ProbeTls(request).handshakeDone;
            }
        }
    }
    if (NeedsReachProbe(attempt)) {
        // After a wait that took the whole time-out the host's thread is held no longer than a
        // quick look at the port; a failure the library reported early leaves time to ask the
        // port what it speaks.
        const platform::TcpProbe probe = platform::ProbeTcp(
            address->host, address->port,
            std::min<uint32_t>(attempt.timedOut ? kTimedOutProbeLimitMs : kProbeLimitMs,
                               parameters_.connectionTimeoutMs),
            attempt.timedOut ? std::string_view() : kProbeGreeting);
        attempt.reach = probe.reach;
        attempt.probeAnswer = probe.answer;
        // A TLS port takes an MQTT connect in silence: only a handshake tells.
        if (!address->tls && probesTls && probe.reach == platform::TcpReach::Reachable &&
            probe.answer.empty()) {
            platform::TlsProbeRequest request;
            request.host = address->host;
            request.port = address->port;
            request.verifyPeer = false;
            request.timeoutMs = tlsLimitMs;
            attempt.portSpeaksTls = platform::ProbeTls(request).handshakeDone;
        }
    }
    std::string cause = DescribeConnectFailure(attempt);
    diagnosed_[brokerUri] = {signature, cause};
    return cause;
}

std::string BrokerSessions::NewCause(const std::string& brokerUri, std::string cause) {
    std::string& last = reportedCauses_[brokerUri];
    if (last == cause) return {};
    last = cause;
    return cause;
}

SessionResult BrokerSessions::AwaitConnection(MQTTAsync client) {
    // A failure the library has already reported ends the wait: the host's thread (and every
    // station it serves) is not held for the rest of the time-out.
    ConnectProgress progress = ConnectProgress::Pending;
    const bool settled = WaitUntil(
        [&] {
            progress = table_.ConnectProgressOf(client);
            if (progress == ConnectProgress::Pending && binding_.api.isConnected(client) != 0) {
                progress = ConnectProgress::Connected;
            }
            return progress != ConnectProgress::Pending;
        },
        parameters_.connectionTimeoutMs);
    if (settled && progress == ConnectProgress::Connected) return {};
    if (settled && progress == ConnectProgress::Failed) return {SessionOutcome::ConnectFailed};
    return {SessionOutcome::ConnectTimedOut};
}

std::optional<TopicValue> BrokerSessions::ReadTopic(const std::string& brokerUri,
                                                    const MqttTopic& topic) const {
    return table_.ReadTopic(brokerUri, topic.Utf8());
}

SessionResult BrokerSessions::Subscribe(const std::string& brokerUri, const MqttTopic& topic,
                                        int qos, const CredentialSource& credentials) {
    // A request queued behind publishes the broker never completes would never go out.
    TendClients();
    MQTTAsync client = nullptr;
    SessionResult connected = EnsureConnected(brokerUri, credentials, client);
    if (!connected.Succeeded()) {
        lossWatch_.NoteUnreachable(brokerUri);
        return connected;
    }
    // Left unregistered, the item keeps the host's value and the next read asks again.
    if (lossWatch_.TurnOf(brokerUri, topic.Utf8(), client, table_) != SubscribeTurn::Go) {
        return connected;
    }

    // Registered before the request goes out: a retained message can arrive before the library
    // call returns, and it must not be dropped for want of a cache entry.
    if (!table_.RegisterTopic(brokerUri, topic.Utf8())) {
        return {SessionOutcome::ConnectTimedOut};  // the connection was lost meanwhile
    }
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.struct_version = 0;
    options.onSuccess = callbacks::OnSubscribeSuccess;
    options.onFailure = callbacks::OnSubscribeFailure;
    options.context = ContextOf(client);
    const int rc = binding_.api.subscribe(client, topic.Utf8().c_str(), qos, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        table_.UnregisterTopic(brokerUri, topic.Utf8());
        return {SessionOutcome::SubscribeRefused};
    }
    if (const std::optional<SubscriptionAnswer> answer =
            table_.TrackSubscription(client, options.token, topic.Utf8(), qos)) {
        ReportSubscriptionAnswer(table_, *answer);
    }
    return connected;
}

SessionResult BrokerSessions::Publish(const std::string& brokerUri, const MqttTopic& topic,
                                      const PublishRequest& request,
                                      const CredentialSource& credentials) {
    table_.ForgetLastPublish();
    TendClients();
    // Checked first: a value that can never be sent does not wait for a connection.
    std::optional<std::string> payload = ValueToPayload(request.valueText, request.format);
    if (!payload) return {SessionOutcome::PayloadNotHex};
    MQTTAsync client = nullptr;
    SessionResult connected = EnsureConnected(brokerUri, credentials, client);
    if (!connected.Succeeded()) {
        lossWatch_.NoteUnreachable(brokerUri);
        return connected;
    }
    if (request.qos == 2 && DropClientHeldByQos2Acks(brokerUri, client)) {
        connected = EnsureConnected(brokerUri, credentials, client);
        if (!connected.Succeeded()) return connected;
    }

    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.struct_version = 0;
    message.payload = payload->empty() ? nullptr : payload->data();
    message.payloadlen = static_cast<int>(payload->size());
    message.qos = request.qos;
    message.retained = request.retain ? 1 : 0;
    message.dup = 0;
    message.msgid = 0;

    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.struct_version = 0;
    options.onSuccess = callbacks::OnPublishSuccess;
    options.onFailure = callbacks::OnPublishFailure;
    options.context = ContextOf(client);

    // The library collapses once more publishes wait than it may have in flight: hand it no
    // more, unless the broker, slow but answering, keeps the window full for the whole time-out.
    if (table_.BeginPublish(client, kMaxInflight, request.qos, parameters_.connectionTimeoutMs) ==
        WindowWait::Stalled) {
        // The broker answered nothing for the whole time-out: the client goes, and this write
        // with it, unsent; the next read or write connects afresh.
        const std::vector<StalledClient> stalled =
            table_.TakeStalled(parameters_.connectionTimeoutMs);
        DropStalledClients(stalled, client);
        if (std::any_of(stalled.begin(), stalled.end(),
                        [&](const StalledClient& entry) { return entry.client == client; })) {
            return {SessionOutcome::ConnectTimedOut};
        }
        // An answer came in between: the window moves again.
        table_.BeginPublish(client, kMaxInflight, request.qos, parameters_.connectionTimeoutMs);
    }
    const int rc = binding_.api.sendMessage(client, topic.Utf8().c_str(), &message, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        table_.SettlePublish(client, std::nullopt);
        return {SessionOutcome::PublishRefused, connected.causes};
    }
    table_.TrackPublishToken(client, options.token);
    return connected;
}

void BrokerSessions::CloseAll() {
    // A broker known to have stopped answering is told so, not disconnected: the library would
    // report a disconnect it only wrote into the socket as done.
    DropStalledClients(table_.TakeStalled(parameters_.connectionTimeoutMs), nullptr);
    const MqttApi& api = binding_.api;
    // Taken out of the table first: a late callback for a client being closed finds nothing, so
    // no client can be abandoned and destroyed twice.
    const std::vector<ClosingClient> closing = table_.TakeAll();
    // Every disconnect goes out before any is awaited: close waits one time-out, not one per
    // broker, however many brokers have stopped answering.
    std::vector<const ClosingClient*> awaited;
    for (const ClosingClient& entry : closing) {
        table_.BeginDisconnect(entry.client);
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        options.struct_version = 0;
        options.timeout = 0;
        options.onSuccess = callbacks::OnDisconnectSuccess;
        options.onFailure = nullptr;
        options.context = ContextOf(entry.client);
        // A refused request (the client was never connected) gets no confirmation: don't wait
        // for one.
        if (api.disconnect(entry.client, &options) == MQTTASYNC_SUCCESS) awaited.push_back(&entry);
    }
    WaitUntil(
        [&] {
            return std::all_of(awaited.begin(), awaited.end(), [&](const ClosingClient* entry) {
                return table_.DisconnectConfirmed(entry->client);
            });
        },
        parameters_.connectionTimeoutMs);
    for (const ClosingClient* entry : awaited) {
        if (table_.DisconnectConfirmed(entry->client)) continue;
        std::string line = "Broker " + entry->brokerUri +
                           ": the disconnection was not confirmed within " +
                           std::to_string(parameters_.connectionTimeoutMs) + " ms";
        line += entry->unconfirmedPublishes > 0
                    ? " (" + std::to_string(entry->unconfirmedPublishes) +
                          " writes were still unconfirmed: they may or may not have reached the "
                          "broker)"
                    : " (the broker did not answer)";
        line += "; the connection was closed anyway.";
        host::LogMessage(Utf8ToWideLenient(line));
    }
    for (const ClosingClient& entry : closing) DestroyClient(entry.client);
    table_.ForgetDisconnects();
    reportedCauses_.clear();
    diagnosed_.clear();
    trustFiles_.clear();  // no trust list outlives the connections it was written for
}

bool BrokerSessions::ReleaseIfNoClients() {
    if (table_.HoldsClients() || !contexts_.empty()) return false;
    ReleaseValue(parameters_);
    ReleaseValue(trustFiles_);
    ReleaseValue(reportedCauses_);
    ReleaseValue(diagnosed_);
    ReleaseValue(notesTold_);
    ReleaseValue(lossWatch_);
    ReleaseValue(qos2AnsweredAsQos1Told_);
    return true;
}

}  // namespace mqttdrv
