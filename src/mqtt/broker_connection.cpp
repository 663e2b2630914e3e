#include "mqtt/broker_connection.h"

#include "driver/driver_state.h"
#include "driver/entry_fence.h"
#include "driver/status_codes.h"
#include "mqtt/bounded_wait.h"
#include "mqtt/client_callbacks.h"
#include "platform/files.h"
#include "platform/system_identity.h"

namespace mqttdrv {
namespace {

// Used only when the machine will not tell its name.
constexpr const char* kFallbackClientId = "UDrvMQTT";

bool IsTlsUri(const std::string& brokerUri) {
    return brokerUri.size() >= 7 && brokerUri.compare(0, 6, "ssl://") == 0;
}

bool IsConnected(const MqttApi& api, MQTTAsync client) { return api.isConnected(client) != 0; }

}  // namespace

std::string TrustStorePath(const std::u16string& appPath, const std::u16string& caFilePath) {
    // File names on this platform are the platform's own encoding, not a locale's.
    return platform::NativePath(appPath + u"//" + caFilePath);
}

void DestroyAbandonedClients(DriverState& state) {
    // TakeAbandoned hands the clients over, so each is destroyed once.
    for (MQTTAsync client : state.sessions.TakeAbandoned()) {
        state.binding.api.destroy(&client);
    }
}

MQTTAsync GetOrCreateClient(DriverState& state, const std::string& brokerUri, int& rc) {
    rc = 0;
    DestroyAbandonedClients(state);
    // An existing client is returned whether or not it is connected.
    if (MQTTAsync existing = state.sessions.FindClient(brokerUri)) return existing;

    // Chosen once for the driver's life, so all brokers see the same identifier; an empty host
    // name also falls back.
    if (state.clientId.empty()) {
        state.clientId = platform::HostName().value_or(kFallbackClientId);
        if (state.clientId.empty()) state.clientId = kFallbackClientId;
    }

    const MqttApi& api = state.binding.api;
    MQTTAsync client = nullptr;
    rc = api.create(&client, brokerUri.c_str(), state.clientId.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                    nullptr);
    // Nothing enters the table on failure; rc carries the library's code.
    if (rc != MQTTASYNC_SUCCESS) return nullptr;
    // The client handle is the callbacks' context, so each callback knows its client.
    api.setCallbacks(client, client, callbacks::OnConnectionLost, callbacks::OnMessageArrived, nullptr);
    state.sessions.Insert(brokerUri, client);
    return client;
}

int EnsureConnected(DriverState& state, const std::string& brokerUri,
                    const CredentialSource& credentials, int32_t* status, MQTTAsync& client) {
    int rc = 0;
    client = GetOrCreateClient(state, brokerUri, rc);
    if (client == nullptr) {
        SetStatus(status, status::kClientNotCreated);
        return rc;
    }
    const MqttApi& api = state.binding.api;
    // The session's own mark is checked before asking the library.
    if (state.sessions.IsMarkedConnected(client) || IsConnected(api, client)) return 0;
    // Credentials are fetched only here, after a standing connection has been ruled out.
    const ConnectCredentials login = credentials ? credentials() : ConnectCredentials{};

    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.struct_version = 3;  // nothing after MQTTVersion is read
    options.keepAliveInterval = state.keepAliveInterval;
    options.cleansession = 1;
    options.maxInflight = 100;
    options.will = nullptr;
    options.username = nullptr;
    options.password = nullptr;
    // No user name means no password is sent either.
    if (!login.userName.empty()) {
        options.username = login.userName.c_str();
        options.password = login.password.c_str();
    }
    // connectionTimeout is in milliseconds; integer division gives 2 for 2500, and 0 for anything
    // below 1000.
    options.connectTimeout = state.connectionTimeout / 1000;
    options.retryInterval = 0;
    options.ssl = nullptr;
    options.onSuccess = callbacks::OnConnectSuccess;
    options.onFailure = callbacks::OnConnectFailure;
    options.context = client;
    options.serverURIcount = 0;
    options.serverURIs = nullptr;
    options.MQTTVersion = MQTTVERSION_DEFAULT;

    // Kept alive until the connect call has taken its copies.
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
    std::string trustStore;
    // A TLS URI cannot connect without a CA file; -1 is returned with the status set.
    if (IsTlsUri(brokerUri)) {
        const TlsSettings& tls = state.settingsAsApplied.tls;
        if (tls.caFilePath.empty()) {
            SetStatus(status, status::kTlsWithoutCaFile);
            return -1;
        }
        // trustStore must outlive the connect call, since ssl holds only its c_str().
        trustStore = TrustStorePath(state.settingsAsApplied.appPath, tls.caFilePath);
        ssl.struct_version = 0;
        ssl.trustStore = trustStore.c_str();
        ssl.keyStore = nullptr;
        ssl.privateKey = nullptr;
        ssl.privateKeyPassword = nullptr;
        ssl.enabledCipherSuites = nullptr;
        ssl.enableServerCertAuth = 1;
        options.ssl = &ssl;
    }

    rc = api.connect(client, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        SetStatus(status, status::kConnectRefused);
        return rc;
    }
    // The wait uses the full connectionTimeout in milliseconds, not the rounded seconds.
    if (WaitUntil([&] { return IsConnected(api, client); }, state.connectionTimeout)) return 0;
    SetStatus(status, status::kConnectTimedOut);
    return status::kConnectTimedOut;
}

void CloseSessions(DriverState& state) {
    DestroyAbandonedClients(state);
    const MqttApi& api = state.binding.api;
    // Taken out of the table first: a late callback for a client being closed finds nothing, so
    // no client can be abandoned and destroyed twice.
    for (auto& [uri, client] : state.sessions.TakeAll()) {
        // Reset before each disconnect so a confirmation for an earlier client is not taken as
        // this one's.
        state.disconnectDone.store(false);
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        options.struct_version = 0;
        options.timeout = 0;
        options.onSuccess = callbacks::OnDisconnectSuccess;
        options.onFailure = nullptr;
        options.context = nullptr;
        // A refused request (the client was never connected) gets no confirmation: don't wait
        // for one.
        if (api.disconnect(client, &options) == MQTTASYNC_SUCCESS) {
            // The wait's outcome is ignored: the client is destroyed whether or not the
            // confirmation came.
            WaitUntil([&] { return state.disconnectDone.load(); }, state.connectionTimeout);
        }
        // destroy is given the address of a local copy, not of the table entry taken out.
        MQTTAsync handle = client;
        api.destroy(&handle);
    }
}

}  // namespace mqttdrv
