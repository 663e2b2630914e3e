// The test-facing control functions of the functional double (functional_double.h).
#include <MQTTAsync.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "double_library.h"
#include "functional_double.h"

using pahodouble::Broker;
using pahodouble::Client;
using pahodouble::ClientState;
using pahodouble::Library;
using pahodouble::PublishedMessage;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

Library& Double() { return Library::Instance(); }

// A null text becomes an empty std::string, so no std::string is ever built from a null pointer.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// With the lock held.
Broker& BrokerOf(const char* serverUri) { return Double().brokers[Text(serverUri)]; }

}  // namespace

// Clears only the brokers and the refused-delivery counter; clients and the unfreed set stay, so a
// leak or a live client from an earlier test is still counted afterwards.
void PahoDouble_Reset(void) {
    const Lock lock(Double().mutex);
    Double().brokers.clear();
    Double().refusedDeliveries = 0;
}

// BrokerOf creates a broker with default settings the first time a URI is named, so a test can
// configure a URI before any client of it exists and the setting applies when a client later
// connects there.
void PahoDouble_RefuseConnects(const char* serverUri, int code) {
    const Lock lock(Double().mutex);
    BrokerOf(serverUri).connectRefusal = code;
}

void PahoDouble_LeaveConnectsUnanswered(const char* serverUri, int unanswered) {
    const Lock lock(Double().mutex);
    BrokerOf(serverUri).connectsUnanswered = unanswered != 0;
}

void PahoDouble_LimitSslOptionsVersion(const char* serverUri, int version) {
    const Lock lock(Double().mutex);
    BrokerOf(serverUri).maxSslOptionsVersion = version;
}

// Negative delays are clamped, so -5 gives a delay of 0 ms.
void PahoDouble_DelayConnects(const char* serverUri, int milliseconds) {
    const Lock lock(Double().mutex);
    BrokerOf(serverUri).connectDelay = std::chrono::milliseconds(std::max(milliseconds, 0));
}

// Only a null user name removes the requirement; a non-null user with a null password requires
// that user with an empty password.
void PahoDouble_RequireCredentials(const char* serverUri, const char* userName,
                                   const char* password) {
    const Lock lock(Double().mutex);
    Broker& broker = BrokerOf(serverUri);
    if (userName == nullptr) {
        broker.requiredCredentials.reset();
    } else {
        broker.requiredCredentials = std::make_pair(Text(userName), Text(password));
    }
}

void PahoDouble_RefuseSubscribes(const char* serverUri, int code) {
    const Lock lock(Double().mutex);
    BrokerOf(serverUri).subscribeRefusal = code;
}

void PahoDouble_RefusePublishes(const char* serverUri, int code) {
    const Lock lock(Double().mutex);
    BrokerOf(serverUri).publishRefusal = code;
}

// Only the switch to 0 releases what this URI has held; setting 1 again just keeps holding.
void PahoDouble_HoldConfirmations(const char* serverUri, int hold) {
    const Lock lock(Double().mutex);
    BrokerOf(serverUri).holdConfirmations = hold != 0;
    if (hold == 0) Double().ReleaseConfirmations(Text(serverUri));
}

// Counts and drops only clients of this URI in the Connected state, so Connecting or Idle clients
// are skipped, and a second call right after returns 0 once LoseConnection has run for each.
int PahoDouble_DropConnections(const char* serverUri) {
    Library& library = Double();
    const Lock lock(library.mutex);
    int dropped = 0;
    for (const auto& entry : library.clients) {
        Client& client = *entry.second;
        if (client.serverUri != Text(serverUri) || client.state != ClientState::Connected) continue;
        library.LoseConnection(client);
        ++dropped;
        // connectionLost is queued on the callback thread rather than called here, and is passed a
        // null cause; PostFor skips it if the client is destroyed first.
        library.PostFor(client, [](Client& lost) {
            if (lost.connectionLost != nullptr) lost.connectionLost(lost.context, nullptr);
        });
    }
    return dropped;
}

int PahoDouble_Publish(const char* serverUri, const char* topic, const void* payload, int length,
                       int qos, int retained) {
    // Bad arguments return 0 without touching any broker; for example, length 3 with a null
    // payload, or QoS 3.
    if (topic == nullptr || length < 0 || (length > 0 && payload == nullptr) || qos < 0 || qos > 2)
        return 0;
    Library& library = Double();
    const Lock lock(library.mutex);
    // Live deliveries carry retained 0; a retained message is only stored in the broker's map, to
    // greet later subscriptions.
    const PublishedMessage message{
        std::string(static_cast<const char*>(payload), static_cast<std::size_t>(length)), qos, 0};
    if (retained != 0) {
        Broker& broker = BrokerOf(serverUri);
        // An empty retained payload deletes the topic's retained message instead of storing an
        // empty one.
        if (message.payload.empty()) {
            broker.retained.erase(topic);
        } else {
            broker.retained[topic] = message.payload;
        }
    }
    return library.Deliver(Text(serverUri), topic, message);
}

// Copies at most capacity bytes with no terminator and returns the full length, so a result above
// capacity means truncation: a 5-byte payload with capacity 3 copies 3 bytes and returns 5.
int PahoDouble_LastPublished(const char* serverUri, const char* topic, char* payload, int capacity,
                             int* qos, int* retained) {
    const Lock lock(Double().mutex);
    const Broker& broker = BrokerOf(serverUri);
    const auto found = broker.lastPublished.find(Text(topic));
    if (found == broker.lastPublished.end()) return -1;
    const PublishedMessage& message = found->second;
    if (payload != nullptr && capacity > 0) {
        std::memcpy(payload, message.payload.data(),
                    std::min(message.payload.size(), static_cast<std::size_t>(capacity)));
    }
    if (qos != nullptr) *qos = message.qos;
    if (retained != nullptr) *retained = message.retained;
    return static_cast<int>(message.payload.size());
}

// Reserves one byte for the zero: "secret" with capacity 4 yields "sec" and returns 6; capacity 1
// writes only the zero.
int PahoDouble_LastConnectValue(const char* serverUri, const char* field, char* value,
                                int capacity) {
    const Lock lock(Double().mutex);
    const Broker& broker = BrokerOf(serverUri);
    const auto found = broker.lastConnect.find(Text(field));
    if (found == broker.lastConnect.end()) return -1;
    const std::string& text = found->second;
    if (value != nullptr && capacity > 0) {
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
        std::memcpy(value, text.data(), n);
        value[n] = '\0';
    }
    return static_cast<int>(text.size());
}

int PahoDouble_ConnectRequests(const char* serverUri) {
    const Lock lock(Double().mutex);
    return BrokerOf(serverUri).connectRequests;
}

int PahoDouble_LiveClients(void) {
    const Lock lock(Double().mutex);
    return static_cast<int>(Double().clients.size());
}

int PahoDouble_ConnectedClients(const char* serverUri) {
    const Lock lock(Double().mutex);
    return static_cast<int>(
        std::count_if(Double().clients.begin(), Double().clients.end(), [&](const auto& entry) {
            return entry.second->serverUri == Text(serverUri) &&
                   entry.second->state == ClientState::Connected;
        }));
}

// Compares the filter string exactly and does no wildcard matching, so "a/+" counts only
// subscriptions made to "a/+" itself.
int PahoDouble_Subscribers(const char* serverUri, const char* topicFilter) {
    const Lock lock(Double().mutex);
    return static_cast<int>(
        std::count_if(Double().clients.begin(), Double().clients.end(), [&](const auto& entry) {
            const Client& client = *entry.second;
            return client.serverUri == Text(serverUri) && client.state == ClientState::Connected &&
                   client.subscriptions.count(Text(topicFilter)) != 0;
        }));
}

int PahoDouble_UnfreedAllocations(void) {
    const Lock lock(Double().mutex);
    return static_cast<int>(Double().unfreed.size());
}

int PahoDouble_RefusedDeliveries(void) {
    const Lock lock(Double().mutex);
    return Double().refusedDeliveries;
}

// A negative timeout is clamped to 0, which only checks whether the thread is idle right now.
int PahoDouble_WaitIdle(int timeoutMilliseconds) {
    return Double().WaitIdle(std::chrono::milliseconds(std::max(timeoutMilliseconds, 0))) ? 1 : 0;
}
