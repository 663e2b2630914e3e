#include "mqtt/broker_sessions.h"

#include <algorithm>
#include <vector>

#include "host/host_services.h"
#include "host/log_sentences.h"
#include "mqtt/bounded_wait.h"
#include "mqtt/client_callbacks.h"
#include "mqtt/connect_cause.h"
#include "mqtt/ssl_options.h"
#include "mqtt/subscription_report.h"
#include "platform/files.h"
#include "platform/private_file.h"
#include "platform/system_identity.h"
#include "platform/tcp_probe.h"
#include "text/utf8.h"

namespace mqttdrv {
namespace {

// Used only when the machine will not tell its name.
constexpr const char* kFallbackClientId = "UDrvMQTT";
constexpr int32_t kMaxKeepAliveSeconds = 65535;  // a 16-bit field of the connect packet
// MQTT 3.1.1, 1.5.3: a UTF-8 string field carries at most 65,535 bytes.
constexpr std::size_t kMaxClientIdBytes = 65535;
// After a wait that took the whole time-out, what the diagnosis (and the host call with it) may
// take longer than the time-out.
constexpr uint32_t kDiagnosisGraceMs = 100;
// How long looks at a broker that refused early may take: a broker that refuses is not kept
// waiting for the whole time-out.
constexpr uint32_t kEarlyDiagnosisLimitMs = 1000;
// Where the library cannot hear of a refused connect, a connect still pending this long is
// checked with a TCP connection of the driver's own, which may take at most the second figure: a
// connect on loopback is done well within the first, and a live broker is rarely probed.
constexpr uint32_t kRefusalCheckAfterMs = 50;
constexpr uint32_t kRefusalCheckLimitMs = 300;

}  // namespace

BrokerSessions::BrokerSessions() = default;

BrokerSessions::~BrokerSessions() = default;

bool BrokerSessions::Bind() { return BindMqttApi(binding_); }

void BrokerSessions::Configure(ConnectionParameters parameters) {
    parameters_ = std::move(parameters);
    diagnosis_.Forget();
    mqtt31Brokers_.clear();
    lossWatch_.Forget();
    qos2AnsweredAsQos1Told_.clear();
    // Trust lists follow the new entries; a connection standing keeps what it was made with.
    trustFiles_.clear();
    // Files of earlier runs that were killed before they could remove theirs.
    platform::PrivateFile::RemoveStale();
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

const platform::PrivateFile* BrokerSessions::TrustFileFor(const std::string& brokerUri,
                                                          const std::string& trustedPem) {
    std::unique_ptr<platform::PrivateFile>& file = trustFiles_[brokerUri];
    if (!file) file = platform::PrivateFile::Create(trustedPem);
    return file.get();
}

SessionResult BrokerSessions::RefuseConnect(const BrokerAddress& broker, SessionOutcome outcome,
                                            const std::string& cause) {
    host::LogMessage(sentences::kConnectFailed);
    SessionResult result{outcome};
    std::string line = diagnosis_.NewCause(broker.Uri(), BrokerLine(broker, cause));
    if (!line.empty()) result.causes.push_back(std::move(line));
    return result;
}

SessionResult BrokerSessions::EnsureConnected(const BrokerAddress& broker,
                                              const CredentialSource& credentials,
                                              MQTTAsync& client,
                                              const platform::Deadline& deadline) {
    const std::string brokerUri = broker.Uri();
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

    if (!broker.tls && diagnosis_.KnownTlsPort(brokerUri)) {
        return RefuseConnect(
            broker, SessionOutcome::ConnectFailed,
            "not connecting: port " + std::to_string(broker.port) +
                " was found to speak TLS, and a plain MQTT connect would send this station's "
                "user name and password in clear; start the station with ssl:// (and set "
                "ca_file_path), or use the broker's plain MQTT port.");
    }

    std::vector<std::string> notes;
    std::unique_ptr<SslOptions> ssl;
    TlsConnectSetup tlsSetup;
    if (broker.tls) {
        const TlsParameters& tls = parameters_.tls;
        if (tls.trustStorePath.empty() && tls.osTrustPem.empty()) {
            return {SessionOutcome::TlsWithoutCaFile};
        }
        const BrokerTlsEntry* entry = FindTlsEntry(tls, broker.host, broker.port);
        if (entry != nullptr && !entry->problems.empty()) {
            std::string problems;
            for (const std::string& problem : entry->problems) {
                problems += (problems.empty() ? "" : "; ") + problem;
            }
            return RefuseConnect(broker, SessionOutcome::ConnectFailed,
                                 "not connecting, the station's certificates entry cannot be "
                                 "used: " +
                                     problems + "; check its crt_file_paths.");
        }
        // File names handed to the library are in the platform's own encoding.
        std::string trustStore = platform::NativePath(tls.trustStorePath);
        const bool ownTrust = entry != nullptr && !entry->trustedPem.empty();
        if (ownTrust || !tls.osTrustPem.empty()) {
            const platform::PrivateFile* file =
                TrustFileFor(brokerUri, ownTrust ? entry->trustedPem : tls.osTrustPem);
            if (file == nullptr) {
                return RefuseConnect(
                    broker, SessionOutcome::ConnectFailed,
                    "not connecting: the list of certificates trusted for this broker cannot be "
                    "written to a folder of this user's own in the temporary folder; check its "
                    "free space and rights.");
            }
            trustStore = file->Name();
        }
        ssl = std::make_unique<SslOptions>(tls, entry, trustStore, ContextOf(client));
        tlsSetup.entry = entry;
        tlsSetup.caFilePath = tls.trustStorePath;
        tlsSetup.trustStore = ssl->TrustStore();
        tlsSetup.cipherList = ssl->CipherList();
        tlsSetup.verifyHostName = ssl->VerifiesHostName();
        tlsSetup.osTrust = !tls.osTrustPem.empty();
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
    options.ssl = ssl ? ssl->Get() : nullptr;
    options.onSuccess = callbacks::OnConnectSuccess;
    options.onFailure = callbacks::OnConnectFailure;
    options.context = ContextOf(client);
    options.serverURIcount = 0;
    options.serverURIs = nullptr;
    // One version per request: the library's default would send a refused login a second time
    // as MQTT 3.1, and report that second answer.
    const bool knownMqtt31 = mqtt31Brokers_.count(brokerUri) > 0;
    options.MQTTVersion = knownMqtt31 ? MQTTVERSION_3_1 : MQTTVERSION_3_1_1;

    SessionResult result = ConnectOnce(broker, client, options, ssl.get(), notes, deadline);
    std::optional<ConnectFailure> failure = table_.ConnectFailureOf(client);
    if (result.outcome == SessionOutcome::ConnectFailed && failure && failure->code == 1) {
        // "Unacceptable protocol version": a broker from before MQTT 3.1.1 gets one more try in
        // 3.1; any other refusal is never tried again within the attempt.
        if (!knownMqtt31 && !deadline.Expired()) {
            options.MQTTVersion = MQTTVERSION_3_1;
            result = ConnectOnce(broker, client, options, ssl.get(), notes, deadline);
            if (result.Succeeded()) mqtt31Brokers_.insert(brokerUri);
            failure = table_.ConnectFailureOf(client);
        } else {
            mqtt31Brokers_.erase(brokerUri);
        }
    }
    result.causes = std::move(notes);
    if (result.outcome == SessionOutcome::ConnectRefused) return result;
    if (result.Succeeded()) {
        diagnosis_.Connected(brokerUri);
        return result;
    }
    host::LogMessage(sentences::kConnectFailed);
    // A connect the driver gave up on while the library still tries (timed out, or refused as
    // only the driver's own look saw).
    if (result.outcome == SessionOutcome::ConnectTimedOut ||
        table_.ConnectProgressOf(client) == ConnectProgress::Pending) {
        // Given up on: its late outcome must not decide a later call, which makes a client of
        // its own. The handle is destroyed at the next call, outside this one's time.
        table_.Abandon(client);
        failure.reset();
    }
    ConnectAttempt attempt;
    attempt.broker = broker;
    attempt.timedOut = result.outcome == SessionOutcome::ConnectTimedOut;
    attempt.timeoutMs = parameters_.connectionTimeoutMs;
    attempt.failure = failure;
    attempt.sentUserName = !login.userName.empty();
    const platform::Deadline diagnosisDeadline = attempt.timedOut
                                                     ? deadline.Extended(kDiagnosisGraceMs)
                                                     : deadline.CappedAt(kEarlyDiagnosisLimitMs);
    std::string cause =
        diagnosis_.NewCause(brokerUri, diagnosis_.Diagnose(attempt, tlsSetup, diagnosisDeadline));
    if (!cause.empty()) result.causes.push_back(std::move(cause));
    return result;
}

SessionResult BrokerSessions::ConnectOnce(const BrokerAddress& broker, MQTTAsync client,
                                          MQTTAsync_connectOptions& options, SslOptions* ssl,
                                          std::vector<std::string>& notes,
                                          const platform::Deadline& deadline) {
    const MqttApi& api = binding_.api;
    table_.BeginConnect(client);
    int rc = api.connect(client, &options);
    // An older client library knows fewer TLS options: step down to what it takes.
    while (rc == MQTTASYNC_BAD_STRUCTURE && ssl != nullptr && ssl->StepDown()) {
        rc = api.connect(client, &options);
    }
    if (ssl != nullptr && !olderTlsNoted_) {
        std::string note = ssl->OlderVersionNote();
        if (!note.empty()) {
            olderTlsNoted_ = true;
            notes.push_back(std::move(note));
        }
    }
    if (rc != MQTTASYNC_SUCCESS) return {SessionOutcome::ConnectRefused};
    return AwaitConnection(broker, client, deadline);
}

SessionResult BrokerSessions::AwaitConnection(const BrokerAddress& broker, MQTTAsync client,
                                              const platform::Deadline& deadline) {
    // A failure the library has already reported ends the wait: the host's thread (and every
    // station it serves) is not held for the rest of the time-out. So does a refusal the library
    // cannot see, where the driver's own TCP connection sees it.
    ConnectProgress progress = ConnectProgress::Pending;
    bool refusalChecked = platform::RefusedConnectShowsAsWritable();
    const platform::Deadline waitStart(0);
    const bool settled = WaitUntil(
        [&] {
            progress = table_.ConnectProgressOf(client);
            if (progress == ConnectProgress::Pending && binding_.api.isConnected(client) != 0) {
                progress = ConnectProgress::Connected;
            }
            if (progress == ConnectProgress::Pending && !refusalChecked &&
                waitStart.ElapsedMs() >= kRefusalCheckAfterMs) {
                refusalChecked = true;
                const platform::TcpProbe probe = platform::ProbeTcp(
                    broker.host, broker.port, deadline.CappedAt(kRefusalCheckLimitMs));
                if (probe.reach == platform::TcpReach::Refused) progress = ConnectProgress::Failed;
            }
            return progress != ConnectProgress::Pending;
        },
        deadline.RemainingMs());
    if (settled && progress == ConnectProgress::Connected) return {};
    if (settled && progress == ConnectProgress::Failed) return {SessionOutcome::ConnectFailed};
    return {SessionOutcome::ConnectTimedOut};
}

std::optional<TopicValue> BrokerSessions::ReadTopic(const BrokerAddress& broker,
                                                    const MqttTopic& topic) const {
    return table_.ReadTopic(broker.Uri(), topic.Utf8());
}

SessionResult BrokerSessions::Subscribe(const BrokerAddress& broker, const MqttTopic& topic,
                                        int qos, const CredentialSource& credentials) {
    const std::string brokerUri = broker.Uri();
    // A request queued behind publishes the broker never completes would never go out.
    // Every wait of this host call ends by this one deadline.
    const platform::Deadline deadline(parameters_.connectionTimeoutMs);
    TendClients();
    MQTTAsync client = nullptr;
    SessionResult connected = EnsureConnected(broker, credentials, client, deadline);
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

SessionResult BrokerSessions::Publish(const BrokerAddress& broker, const MqttTopic& topic,
                                      const PublishRequest& request,
                                      const CredentialSource& credentials) {
    table_.ForgetLastPublish();
    // Every wait of this host call ends by this one deadline.
    const platform::Deadline deadline(parameters_.connectionTimeoutMs);
    const std::string brokerUri = broker.Uri();
    TendClients();
    // Checked first: a value that can never be sent does not wait for a connection.
    std::optional<std::string> payload = ValueToPayload(request.valueText, request.format);
    if (!payload) return {SessionOutcome::PayloadNotHex};
    MQTTAsync client = nullptr;
    SessionResult connected = EnsureConnected(broker, credentials, client, deadline);
    if (!connected.Succeeded()) {
        lossWatch_.NoteUnreachable(brokerUri);
        return connected;
    }
    if (request.qos == 2 && DropClientHeldByQos2Acks(brokerUri, client)) {
        connected = EnsureConnected(broker, credentials, client, deadline);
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
    diagnosis_.Forget();
    trustFiles_.clear();  // no trust list outlives the connections it was written for
}

bool BrokerSessions::ReleaseIfNoClients() {
    if (table_.HoldsClients() || !contexts_.empty()) return false;
    ReleaseValue(parameters_);
    ReleaseValue(trustFiles_);
    ReleaseValue(diagnosis_);
    ReleaseValue(mqtt31Brokers_);
    ReleaseValue(lossWatch_);
    ReleaseValue(qos2AnsweredAsQos1Told_);
    return true;
}

}  // namespace mqttdrv
