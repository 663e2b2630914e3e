/*
 * Thin wrappers over the Paho asynchronous C client, for comparing the driver with a client that
 * does nothing else. BareClient owns one handle, connects with the driver's options and passes
 * each arriving message to OnMessage. BareSubscriber keeps the latest payload of each subscribed
 * topic. ReceiveGate can stall the library's receiving callback on a gate topic until it is
 * released. BarePublisher keeps a bounded number of sends in flight and counts confirmations and
 * failures. The callbacks run on the library's threads, so the state they share with callers sits
 * behind a mutex or in an atomic.
 */
#include "bare_client.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <thread>

#include "mqtt/broker_sessions.h"

namespace bench {
namespace {

// A disconnect confirmation, waited for so that the broker has dropped the session before the
// handle goes.
struct DisconnectWait {
    // Atomic because the callback sets it on a library thread while Close polls it.
    std::atomic<bool> done{false};
};

void OnDisconnected(void* context, MQTTAsync_successData* /*response*/) {
    // Success and failure both end the wait; Close destroys the handle in either case.
    static_cast<DisconnectWait*>(context)->done.store(true);
}

void OnDisconnectFailed(void* context, MQTTAsync_failureData* /*response*/) {
    static_cast<DisconnectWait*>(context)->done.store(true);
}

// A subscription confirmation or refusal.
struct SubscribeWait {
    // The caller blocks on `changed` under `mutex` until one of the two callbacks below sets
    // `outcome`.
    std::mutex mutex;
    std::condition_variable changed;
    int outcome = 0;  // 0 pending, 1 granted, -1 refused
};

void OnSubscribed(void* context, MQTTAsync_successData* /*response*/) {
    auto* wait = static_cast<SubscribeWait*>(context);
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->outcome = 1;
    wait->changed.notify_all();
}

void OnSubscribeFailed(void* context, MQTTAsync_failureData* /*response*/) {
    auto* wait = static_cast<SubscribeWait*>(context);
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->outcome = -1;
    wait->changed.notify_all();
}

// Subscribes all topics in one request at the same QoS and blocks for the broker's answer. The
// result is false if the request cannot be queued or the broker refuses it.
bool SubscribeAll(MQTTAsync client, const std::vector<std::string>& topics, int qos,
                  std::chrono::milliseconds timeout) {
    std::vector<char*> names;
    std::vector<int> levels(topics.size(), qos);
    names.reserve(topics.size());
    // The library takes non-const names but only reads them; they point into `topics`, which
    // outlives the call.
    for (const auto& topic : topics) names.push_back(const_cast<char*>(topic.c_str()));
    SubscribeWait wait;
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.onSuccess = OnSubscribed;
    options.onFailure = OnSubscribeFailed;
    options.context = &wait;
    if (MQTTAsync_subscribeMany(client, static_cast<int>(names.size()), names.data(), levels.data(),
                                &options) != MQTTASYNC_SUCCESS) {
        return false;
    }
    std::unique_lock<std::mutex> lock(wait.mutex);
    // The callback refers to the wait object: leave only once it has run, even after a time-out.
    const bool answered = wait.changed.wait_for(lock, timeout, [&] { return wait.outcome != 0; });
    // After a time-out this waits on with no limit. `wait` lives on this stack, so returning early
    // would leave the callback writing to freed memory.
    if (!answered) wait.changed.wait(lock, [&] { return wait.outcome != 0; });
    return wait.outcome == 1;
}

}  // namespace

// Zero-pads to 16 characters so that every payload has the same size: 42 gives "0000000000000042".
std::string SequencePayload(uint64_t sequence) {
    char text[32];
    std::snprintf(text, sizeof text, "%016" PRIu64, sequence);
    return std::string(text, 16);
}

std::vector<std::string> TopicNames(const std::string& prefix, std::size_t count) {
    int width = 1;
    // Pads all names to the width of the largest index. A count of 1000 gives width 3, so names
    // run from t000 to t999; a count of 10 or fewer gives width 1.
    for (std::size_t limit = 10; limit < count; limit *= 10) ++width;
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string digits = std::to_string(i);
        digits.insert(
            0, static_cast<std::size_t>(width) - std::min<std::size_t>(digits.size(), width), '0');
        names.push_back(prefix + "t" + digits);
    }
    return names;
}

BareClient::BareClient(const std::string& uri, const std::string& clientId) {
    // Without persistence, nothing in flight outlives the handle.
    if (MQTTAsync_create(&client_, uri.c_str(), clientId.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                         nullptr) != MQTTASYNC_SUCCESS) {
        // A null handle makes Connect fail and Close do nothing, so a failed create needs no
        // further checks.
        client_ = nullptr;
        return;
    }
    // Registers `this` as context, so the object must not move or go away while the handle exists.
    MQTTAsync_setCallbacks(client_, this, nullptr, MessageArrived, nullptr);
}

BareClient::~BareClient() { Close(); }

void BareClient::Close() {
    if (client_ == nullptr) return;
    if (MQTTAsync_isConnected(client_)) {
        DisconnectWait wait;
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        // A timeout of 0 leaves the length of the wait to the library; the loop below caps it at 5
        // s.
        options.timeout = 0;
        options.onSuccess = OnDisconnected;
        options.onFailure = OnDisconnectFailed;
        options.context = &wait;
        if (MQTTAsync_disconnect(client_, &options) == MQTTASYNC_SUCCESS) {
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            while (!wait.done.load() && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    // Runs whether or not the disconnect was confirmed. Setting the handle to null afterwards
    // makes repeated calls, as from the destructors, harmless.
    MQTTAsync_destroy(&client_);
    client_ = nullptr;
}

// Returns the time from issuing the connect until the library reports it connected. The result is
// empty if there is no handle, the request is refused or the deadline passes.
std::optional<std::chrono::nanoseconds> BareClient::Connect(std::chrono::milliseconds timeout) {
    if (client_ == nullptr) return std::nullopt;
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    // The driver's connection options, so the comparison is like with like.
    options.struct_version = 3;
    options.keepAliveInterval = 60;
    options.cleansession = 1;
    options.maxInflight = mqttdrv::kMaxInflight;
    options.retryInterval = 0;
    options.MQTTVersion = MQTTVERSION_DEFAULT;
    // Rounds up to whole seconds, so 2500 ms gives 3 s.
    options.connectTimeout = static_cast<int>((timeout.count() + 999) / 1000);
    const auto start = Clock::now();
    if (MQTTAsync_connect(client_, &options) != MQTTASYNC_SUCCESS) return std::nullopt;
    const auto deadline = start + timeout;
    while (!MQTTAsync_isConnected(client_)) {
        if (Clock::now() > deadline) return std::nullopt;
        // Polls every 100 us instead of using an onSuccess callback, so the measured time includes
        // up to one polling step.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return Clock::now() - start;
}

bool BareClient::IsConnected() const {
    return client_ != nullptr && MQTTAsync_isConnected(client_) != 0;
}

int BareClient::MessageArrived(void* context, char* topic, int topicLength,
                               MQTTAsync_message* message) {
    // OnMessage gets the message by reference only for the length of this call; it must copy what
    // it keeps.
    static_cast<BareClient*>(context)->OnMessage(topic, topicLength, *message);
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topic);
    // Returning 1 tells the library the message was handled and must not be delivered again; both
    // frees above belong to that.
    return 1;
}

bool BareSubscriber::Subscribe(const std::vector<std::string>& topics, int qos,
                               std::chrono::milliseconds timeout) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Creates an entry with a default value for each topic before subscribing, so a retained
        // message arriving at once is kept. OnMessage ignores topics without an entry.
        for (const auto& topic : topics) latest_[topic];
    }
    return SubscribeAll(Handle(), topics, qos, timeout);
}

std::optional<std::string> BareSubscriber::Latest(const std::string& topic) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = latest_.find(topic);
    // Empty only for a topic never passed to Subscribe; a subscribed topic that has had no message
    // yet returns the entry's default value.
    if (it == latest_.end()) return std::nullopt;
    return it->second;
}

void BareSubscriber::OnMessage(const char* topic, int topicLength,
                               const MQTTAsync_message& message) {
    // A length of 0 means the library passed a null-terminated name.
    std::string name = topicLength > 0 ? std::string(topic, static_cast<std::size_t>(topicLength))
                                       : std::string(topic);
    std::string payload(static_cast<const char*>(message.payload),
                        static_cast<std::size_t>(message.payloadlen));
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = latest_.find(name);
    if (it != latest_.end()) it->second = std::move(payload);
}

ReceiveGate::ReceiveGate(const std::string& uri, const std::string& clientId, std::string gateTopic)
    : BareClient(uri, clientId), gateTopic_(std::move(gateTopic)) {}

ReceiveGate::~ReceiveGate() {
    Release();
    Close();
}

// Subscribes only the gate topic, at QoS 1.
bool ReceiveGate::Subscribe(std::chrono::milliseconds timeout) {
    return SubscribeAll(Handle(), {gateTopic_}, 1, timeout);
}

void ReceiveGate::Arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
}

bool ReceiveGate::WaitUntilHeld(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // True once a gate message has been caught while armed, and false if none came within the
    // time-out.
    return changed_.wait_for(lock, timeout, [&] { return held_; });
}

void ReceiveGate::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    // Disarming wakes a callback blocked in OnMessage, so the library's receiving can go on.
    changed_.notify_all();
}

void ReceiveGate::OnMessage(const char* topic, int topicLength,
                            const MQTTAsync_message& /*message*/) {
    const std::string name = topicLength > 0
                                 ? std::string(topic, static_cast<std::size_t>(topicLength))
                                 : std::string(topic);
    if (name != gateTopic_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // Messages on the gate topic are let through while not armed.
    if (!armed_) return;
    held_ = true;
    changed_.notify_all();
    // Blocks the library's thread that delivers messages, so this client receives nothing more
    // until Release. held_ goes back to false only after release.
    changed_.wait(lock, [&] { return !armed_; });
    held_ = false;
}

BarePublisher::~BarePublisher() { Close(); }

// Counts the send as outstanding before queuing it, because the confirmation callback may run on
// another thread before sendMessage returns. A refused send is undone and counted as failed.
bool BarePublisher::Send(const std::string& topic, const std::string& payload, int qos) {
    MQTTAsync_message message = MQTTAsync_message_initializer;
    // The library reads the payload during the call; `payload` only needs to live until
    // sendMessage returns.
    message.payload = const_cast<char*>(payload.data());
    message.payloadlen = static_cast<int>(payload.size());
    message.qos = qos;
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.onSuccess = OnSuccess;
    options.onFailure = OnFailure;
    options.context = this;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++outstanding_;
    }
    if (MQTTAsync_sendMessage(Handle(), topic.c_str(), &message, &options) != MQTTASYNC_SUCCESS) {
        std::lock_guard<std::mutex> lock(mutex_);
        --outstanding_;
        ++failed_;
        return false;
    }
    return true;
}

// Sends `count` messages, cycling through `topics` with consecutive sequence payloads from
// firstSequence, and never has more than maxOutstanding of them unconfirmed. It stops sending at
// the deadline, then waits until the deadline for the rest to be confirmed, so `elapsed` includes
// that wait.
PublishRun BarePublisher::PublishStream(const std::vector<std::string>& topics, int qos,
                                        uint64_t firstSequence, uint64_t count, int maxOutstanding,
                                        std::chrono::milliseconds limit) {
    PublishRun run;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counters are reset per run; outstanding_ is not, since confirmations from an earlier run
        // may still arrive.
        confirmed_ = 0;
        failed_ = 0;
    }
    const auto start = Clock::now();
    const auto deadline = start + limit;
    const auto window = static_cast<uint64_t>(maxOutstanding);
    for (uint64_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Gives up the whole stream at the deadline rather than skip one message.
            if (!changed_.wait_until(lock, deadline, [&] { return outstanding_ < window; })) break;
        }
        // With 3 topics, message i goes to topic i % 3, so the topics share the load evenly.
        if (Send(topics[i % topics.size()], SequencePayload(firstSequence + i), qos)) ++run.sent;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return outstanding_ == 0; });
    run.elapsed = Clock::now() - start;
    run.confirmed = confirmed_;
    run.failed = failed_;
    return run;
}

bool BarePublisher::PublishOne(const std::string& topic, const std::string& payload, int qos,
                               std::chrono::milliseconds timeout) {
    uint64_t before = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before = confirmed_;
    }
    if (!Send(topic, payload, qos)) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    // Succeeds only when a new confirmation has arrived and nothing else is in flight, so
    // PublishOne is meant for use while no stream is running.
    return changed_.wait_for(lock, timeout,
                             [&] { return confirmed_ > before && outstanding_ == 0; });
}

void BarePublisher::OnSuccess(void* context, MQTTAsync_successData* /*response*/) {
    auto* self = static_cast<BarePublisher*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Each confirmation frees one slot of the PublishStream window, and notify_all wakes the
    // sender waiting for it.
    --self->outstanding_;
    ++self->confirmed_;
    self->changed_.notify_all();
}

void BarePublisher::OnFailure(void* context, MQTTAsync_failureData* /*response*/) {
    auto* self = static_cast<BarePublisher*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // A failure also frees its slot, so a refused message does not stall the window.
    --self->outstanding_;
    ++self->failed_;
    self->changed_.notify_all();
}

}  // namespace bench
