// The reference side of every measurement: bare asynchronous clients of the MQTT library doing the
// least that the same work needs, so that the driver's figures can be read as ratios.
#pragma once

#include <MQTTAsync.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// 16 bytes: the sequence number as zero-padded decimal digits.
std::string SequencePayload(uint64_t sequence);

// "<prefix>t0042" style names, zero-padded to the width of count - 1.
std::vector<std::string> TopicNames(const std::string& prefix, std::size_t count);

// One client handle; the destructor disconnects and destroys it.
class BareClient {
  public:
    BareClient(const std::string& uri, const std::string& clientId);
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;
    virtual ~BareClient();

    // Connect call to isConnected true, or nothing on failure or time-out.
    std::optional<std::chrono::nanoseconds> Connect(std::chrono::milliseconds timeout);
    bool IsConnected() const;
    MQTTAsync Handle() const { return client_; }

  protected:
    // Disconnects and destroys the handle; idempotent. Derived classes call it first in their
    // destructors, so no callback can reach a half-destroyed object.
    void Close();

    // Called on the library's thread for every message; the message is freed afterwards.
    virtual void OnMessage(const char* /*topic*/, int /*topicLength*/,
                           const MQTTAsync_message& /*message*/) {}

  private:
    static int MessageArrived(void* context, char* topic, int topicLength,
                              MQTTAsync_message* message);

    MQTTAsync client_ = nullptr;
};

// Keeps the latest payload of each registered topic in a map under a mutex, as an application
// that only wants current values would.
class BareSubscriber : public BareClient {
  public:
    using BareClient::BareClient;
    ~BareSubscriber() override { Close(); }

    // Registers the topics and subscribes them in one request; true once the broker confirmed.
    bool Subscribe(const std::vector<std::string>& topics, int qos,
                   std::chrono::milliseconds timeout);
    std::optional<std::string> Latest(const std::string& topic) const;

  protected:
    void OnMessage(const char* topic, int topicLength, const MQTTAsync_message& message) override;

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> latest_;
};

// Holds the library's one receive thread inside a callback: while it is held, nothing reaches
// any client of this process and the broker queues the stream, so the release starts a drain
// that measures the receiving side alone.
class ReceiveGate : public BareClient {
  public:
    ReceiveGate(const std::string& uri, const std::string& clientId, std::string gateTopic);
    ~ReceiveGate() override;

    bool Subscribe(std::chrono::milliseconds timeout);
    // Arms the gate: the next message on the gate topic holds the receive thread.
    void Arm();
    bool WaitUntilHeld(std::chrono::milliseconds timeout);
    void Release();

  protected:
    void OnMessage(const char* topic, int topicLength, const MQTTAsync_message& message) override;

  private:
    std::string gateTopic_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
};

struct PublishRun {
    uint64_t sent = 0;
    uint64_t confirmed = 0;
    uint64_t failed = 0;
    std::chrono::nanoseconds elapsed{0};  // first send to last confirmation
};

// Publishes with a bounded number of unconfirmed messages, as a well-behaved producer does.
class BarePublisher : public BareClient {
  public:
    using BareClient::BareClient;
    ~BarePublisher() override;

    // count messages, message i to topics[i % size] with SequencePayload(firstSequence + i);
    // returns once all are confirmed or the time limit has passed.
    PublishRun PublishStream(const std::vector<std::string>& topics, int qos,
                             uint64_t firstSequence, uint64_t count, int maxOutstanding,
                             std::chrono::milliseconds limit);
    // One message, waiting for its confirmation.
    bool PublishOne(const std::string& topic, const std::string& payload, int qos,
                    std::chrono::milliseconds timeout);

  private:
    static void OnSuccess(void* context, MQTTAsync_successData* response);
    static void OnFailure(void* context, MQTTAsync_failureData* response);
    bool Send(const std::string& topic, const std::string& payload, int qos);

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t outstanding_ = 0;
    uint64_t confirmed_ = 0;
    uint64_t failed_ = 0;
};

}  // namespace bench
