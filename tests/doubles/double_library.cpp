/*
 * Keeps client records keyed by handle and runs every callback on one CallbackThread, which is
 * created with the first client and stopped with the last. Work for a client is posted through
 * PostFor. When it runs, it looks the client up again under the recursive mutex and checks its
 * serial, so work for a destroyed or replaced client is dropped. Publishes reach connected
 * subscribers with a matching filter on the same server URI. Confirmations are queued, or held per
 * broker until ReleaseConfirmations, and are cancelled when the connection is lost.
 */
#include "double_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "topic_filter.h"

namespace pahodouble {
namespace {

// What the real library does (a hang, then a crash) made loud and immediate.
[[noreturn]] void Misuse(const char* what) {
    std::fprintf(stderr, "paho functional double: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// Allocated with malloc so the receiver can free it with free. Returns null if the allocation
// fails, which DeliverTo checks.
char* CopyText(const std::string& text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

Library& Library::Instance() {
    // Never destroyed: the callback thread may still run when the process ends.
    static Library* const library = new Library();
    return *library;
}

Client* Library::Find(const void* handle) {
    const auto found = clients.find(handle);
    return found == clients.end() ? nullptr : found->second.get();
}

// With no thread (no client yet, or the last one destroyed), the work is dropped.
void Library::Post(std::function<void()> work, std::chrono::milliseconds delay) {
    if (thread_) thread_->Post(std::move(work), delay);
}

void Library::PostFor(const Client& client, std::function<void(Client&)> work,
                      std::chrono::milliseconds delay) {
    const void* handle = &client;
    // The serial tells a new client created at the same address apart from the old one, since each
    // client gets the next serial.
    const uint64_t serial = client.serial;
    Post(
        [this, handle, serial, work = std::move(work)] {
            const std::lock_guard<std::recursive_mutex> lock(mutex);
            Client* target = Find(handle);
            if (target != nullptr && target->serial == serial) work(*target);
        },
        delay);
}

int Library::Deliver(const std::string& serverUri, const std::string& topic,
                     const PublishedMessage& message) {
    // Counts receiving clients, not matching filters.
    int deliveries = 0;
    for (const auto& entry : clients) {
        const Client& receiver = *entry.second;
        // Only clients on the same server URI that are connected when the message is published.
        if (receiver.serverUri != serverUri || receiver.state != ClientState::Connected) continue;
        for (const auto& subscription : receiver.subscriptions) {
            if (!TopicMatchesFilter(topic, subscription.first)) continue;
            DeliverTo(receiver, subscription.first, topic, message);
            ++deliveries;
            break;  // one delivery per client, however many of its filters match
        }
    }
    return deliveries;
}

void Library::DeliverTo(const Client& client, const std::string& filter, const std::string& topic,
                        const PublishedMessage& message) {
    PostFor(client, [this, filter, topic, message](Client& receiver) {
        // Unsubscribed or disconnected since: the broker would not have sent it.
        const auto subscription = receiver.subscriptions.find(filter);
        if (receiver.state != ClientState::Connected ||
            subscription == receiver.subscriptions.end() || receiver.messageArrived == nullptr) {
            return;
        }
        auto* delivered = static_cast<MQTTAsync_message*>(std::malloc(sizeof(MQTTAsync_message)));
        char* topicName = CopyText(topic);
        // One extra byte so an empty payload still gets its own allocation.
        void* payload = std::malloc(message.payload.size() + 1);
        if (delivered == nullptr || topicName == nullptr || payload == nullptr)
            Misuse("out of memory");
        *delivered = MQTTAsync_message_initializer;
        std::memcpy(payload, message.payload.data(), message.payload.size());
        delivered->payload = payload;
        delivered->payloadlen = static_cast<int>(message.payload.size());
        // Delivered at the lower of the publish's and the subscription's QoS.
        delivered->qos = message.qos < subscription->second ? message.qos : subscription->second;
        delivered->retained = message.retained;
        // Recorded while the application holds them; removed again below if the application
        // refuses them.
        unfreed.insert(delivered);
        unfreed.insert(topicName);
        // A topic length of 0 says the name is zero-terminated, as the real library does.
        if (receiver.messageArrived(receiver.context, topicName, 0, delivered) == 0) {
            // The application kept neither; the real library would deliver again.
            ++refusedDeliveries;
            unfreed.erase(delivered);
            unfreed.erase(topicName);
            std::free(payload);
            std::free(delivered);
            std::free(topicName);
        }
    });
}

void Library::Confirm(Client& client, MQTTAsync_token token, const Response& response,
                      const std::string& topic, const PublishedMessage& message) {
    // The token stays pending while held, so LoseConnection can cancel it.
    client.pending.insert(token);
    if (brokers[client.serverUri].holdConfirmations) {
        held_[client.serverUri].push_back(
            {&client, client.serial, token, response, topic, message});
        return;
    }
    PostFor(client, [token, response, topic, message](Client& sender) {
        // A confirmation the connection's end has cancelled.
        if (sender.pending.erase(token) == 0) return;
        if (response.onSuccess != nullptr) {
            MQTTAsync_successData data{};
            data.token = token;
            data.alt.pub.message = MQTTAsync_message_initializer;
            data.alt.pub.message.payloadlen = static_cast<int>(message.payload.size());
            // These point into the copies captured by the closure and are valid only during the
            // callback.
            data.alt.pub.message.payload = const_cast<char*>(message.payload.data());
            data.alt.pub.message.qos = message.qos;
            data.alt.pub.message.retained = message.retained;
            data.alt.pub.destinationName = const_cast<char*>(topic.c_str());
            response.onSuccess(response.context, &data);
        }
        // QoS 0 publishes get no delivery-complete callback.
        if (message.qos > 0 && sender.deliveryComplete != nullptr)
            sender.deliveryComplete(sender.context, token);
    });
}

void Library::ReleaseConfirmations(const std::string& serverUri) {
    std::vector<HeldConfirmation> released;
    // Swapped out first, because Confirm may add to held_ for this URI again if the broker is
    // still holding.
    released.swap(held_[serverUri]);
    for (HeldConfirmation& held : released) {
        Client* client = Find(held.handle);
        if (client == nullptr || client->serial != held.serial) continue;
        // Confirm inserts the token into pending again.
        client->pending.erase(held.token);
        Confirm(*client, held.token, held.response, held.topic, held.message);
    }
}

void Library::LoseConnection(Client& client) {
    client.state = ClientState::Idle;
    // The attempt counter goes up once per lost connection.
    ++client.attempt;
    // Unconfirmed publishes are not confirmed any more.
    client.pending.clear();
    auto& held = held_[client.serverUri];
    for (auto it = held.begin(); it != held.end();) {
        // Removes only this client's held confirmations, matched by both handle and serial.
        it = it->handle == &client && it->serial == client.serial ? held.erase(it) : it + 1;
    }
}

MQTTAsync Library::Create(const std::string& serverUri, const std::string& clientId) {
    if (CallbackThread::OnCallbackThread()) Misuse("MQTTAsync_create called from a callback");
    // lifecycle_ keeps Create, Destroy and WaitIdle from overlapping, including the thread's
    // creation and shutdown.
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    auto client = std::make_unique<Client>();
    client->serial = nextSerial_++;
    client->serverUri = serverUri;
    client->clientId = clientId;
    const void* handle = client.get();
    clients.emplace(handle, std::move(client));
    // The thread starts with the first client.
    if (!thread_) thread_ = std::make_unique<CallbackThread>();
    return const_cast<void*>(handle);
}

void Library::Destroy(MQTTAsync handle) {
    if (CallbackThread::OnCallbackThread()) Misuse("MQTTAsync_destroy called from a callback");
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    std::unique_ptr<CallbackThread> stopped;
    {
        const std::lock_guard<std::recursive_mutex> lock(mutex);
        Client* client = Find(handle);
        if (client == nullptr) return;
        LoseConnection(*client);
        clients.erase(handle);
        // Removing the last client stops the thread. A later Create starts a new one.
        if (clients.empty()) stopped = std::move(thread_);
    }
    // Joined without the library lock, which the thread's current work may be waiting for.
    stopped.reset();
}

bool Library::WaitIdle(std::chrono::milliseconds timeout) {
    // Returns false at once instead of waiting for its own thread.
    if (CallbackThread::OnCallbackThread()) return false;  // a callback cannot wait for itself
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    if (!thread_) return true;
    return thread_->WaitIdle(timeout);
}

}  // namespace pahodouble
