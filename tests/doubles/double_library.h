// The functional double's process-wide state: brokers by server URI, clients, the library lock
// and the callback thread.
#pragma once

#include <MQTTAsync.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "callback_thread.h"

namespace pahodouble {

struct PublishedMessage {
    std::string payload;
    int qos = 0;
    int retained = 0;
};

// What the application asked to be told when a request completes.
struct Response {
    MQTTAsync_onSuccess* onSuccess = nullptr;
    MQTTAsync_onFailure* onFailure = nullptr;
    void* context = nullptr;
};

struct Broker {
    int connectRefusal = 0;
    bool connectsUnanswered = false;
    // TLS options of a later structure version are refused, as an older library refuses them.
    int maxSslOptionsVersion = 5;
    // About what the real library takes for a first connect on loopback, so that, as there, a
    // client is not yet connected when MQTTAsync_connect returns.
    std::chrono::milliseconds connectDelay{10};
    std::optional<std::pair<std::string, std::string>> requiredCredentials;
    int subscribeRefusal = 0;
    int publishRefusal = 0;
    bool holdConfirmations = false;
    std::map<std::string, std::string> retained;  // topic -> payload
    std::map<std::string, PublishedMessage> lastPublished;
    std::map<std::string, std::string> lastConnect;  // field -> value
    int connectRequests = 0;
};

enum class ClientState { Idle, Connecting, Connected };

struct Client {
    uint64_t serial = 0;  // tells a destroyed client from a new one at the same address
    std::string serverUri;
    std::string clientId;
    void* context = nullptr;
    MQTTAsync_connectionLost* connectionLost = nullptr;
    MQTTAsync_messageArrived* messageArrived = nullptr;
    MQTTAsync_deliveryComplete* deliveryComplete = nullptr;
    ClientState state = ClientState::Idle;
    // Outcomes of a connect attempt that was given up (disconnect, loss) are dropped.
    uint64_t attempt = 0;
    std::map<std::string, int> subscriptions;  // filter -> granted QoS
    std::set<MQTTAsync_token> pending;         // publishes not yet confirmed
    MQTTAsync_token nextToken = 1;
};

class Library {
  public:
    static Library& Instance();

    // The library lock: taken by every entry point and held around every callback.
    std::recursive_mutex mutex;

    std::map<std::string, Broker> brokers;
    std::map<const void*, std::unique_ptr<Client>> clients;
    int refusedDeliveries = 0;
    // What the double handed over for the application to free (messages, topic names, token lists)
    // and the application has not given back yet.
    std::set<const void*> unfreed;

    // With the lock held: the client behind a handle, or null.
    Client* Find(const void* handle);
    // Runs `work` on the callback thread with the lock held, if the client still exists then.
    void PostFor(const Client& client, std::function<void(Client&)> work,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Delivers a message to every connected client of the broker subscribed to a matching filter;
    // returns how many deliveries were queued.
    int Deliver(const std::string& serverUri, const std::string& topic,
                const PublishedMessage& message);
    // Delivers a message to one client because of its subscription to `filter`.
    void DeliverTo(const Client& client, const std::string& filter, const std::string& topic,
                   const PublishedMessage& message);
    // Queues the confirmation of a publish (or keeps it while the broker holds them).
    void Confirm(Client& client, MQTTAsync_token token, const Response& response,
                 const std::string& topic, const PublishedMessage& message);
    void ReleaseConfirmations(const std::string& serverUri);
    // The connection ends without a disconnect request.
    void LoseConnection(Client& client);

    // Lifecycle of clients; the callback thread runs while any client exists.
    MQTTAsync Create(const std::string& serverUri, const std::string& clientId);
    void Destroy(MQTTAsync handle);
    bool WaitIdle(std::chrono::milliseconds timeout);

  private:
    Library() = default;
    // With the lock held.
    void Post(std::function<void()> work, std::chrono::milliseconds delay);

    struct HeldConfirmation {
        const void* handle;
        uint64_t serial;
        MQTTAsync_token token;
        Response response;
        std::string topic;
        PublishedMessage message;
    };
    std::map<std::string, std::vector<HeldConfirmation>> held_;
    uint64_t nextSerial_ = 1;

    // Starting and stopping the thread happen under this lock, never under the library lock (the
    // thread may be waiting for that one).
    std::mutex lifecycle_;
    std::unique_ptr<CallbackThread> thread_;
};

}  // namespace pahodouble
