// Mosquitto's own command-line clients as the independent other side of the driver's MQTT
// traffic: what they publish, the driver must read; what the driver publishes, they must see.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/mosquitto_broker.h"

namespace testsupport {

struct PublishOptions {
    int qos = 0;
    bool retain = false;
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

// Publishes one message with mosquitto_pub and waits for it to finish. The payload is taken as
// bytes (zero bytes included); an empty payload is sent as a zero-length message. True when
// mosquitto_pub succeeded in time; its output goes to `output` when given.
bool RunMosquittoPub(const BrokerEndpoint& endpoint, const std::string& topic,
                     const std::string& payload, const PublishOptions& options = {},
                     std::string* output = nullptr);

struct SubscribeOptions {
    // mosquitto_sub's -F format, e.g. "%r %t %x" (retain flag, topic, payload in hex); empty
    // gives -v: topic, a space and the raw payload.
    std::string format;
    int qos = 0;
    std::optional<BrokerEndpoint> endpoint;  // default: the broker's plain, anonymous listener
};

// mosquitto_sub running in the background on one topic filter. The constructor returns once the
// broker has acknowledged the subscription (as its log shows), so nothing published afterwards
// can be missed; check IsSubscribed().
class MosquittoSubscriber {
  public:
    MosquittoSubscriber(const MosquittoBroker& broker, const std::string& topicFilter,
                        SubscribeOptions options = {});
    MosquittoSubscriber(const MosquittoSubscriber&) = delete;
    MosquittoSubscriber& operator=(const MosquittoSubscriber&) = delete;
    ~MosquittoSubscriber() = default;

    bool IsSubscribed() const { return subscribed_; }
    // Complete output lines so far (one per message).
    std::vector<std::string> Lines() const;
    // Polls until at least `count` lines are there, for at most `timeout`.
    bool WaitForLines(std::size_t count, std::chrono::milliseconds timeout) const;
    std::string Output() const { return ReadWholeFile(outputFile_); }
    void Stop() { process_.Stop(); }

  private:
    TempDirectory directory_;
    std::string outputFile_;
    ChildProcess process_;
    bool subscribed_ = false;
};

// tests/flood/mqtt_flood in the background: publishes "<prefix><n>" for n below `topics`, the
// round's number as payload (padded to `payloadBytes`), at QoS 0, a round every `pauseMs` (0: as
// fast as it can), reconnecting by itself while the broker is away. Stopped by its process id.
class FloodPublisher {
  public:
    FloodPublisher(int port, const std::string& prefix, int topics, std::size_t payloadBytes = 0,
                   int pauseMs = 0);
    FloodPublisher(const FloodPublisher&) = delete;
    FloodPublisher& operator=(const FloodPublisher&) = delete;
    ~FloodPublisher() = default;

    bool IsRunning() { return process_.Running(); }
    void Stop() { process_.Stop(); }

  private:
    TempDirectory directory_;
    ChildProcess process_;
};

// Arguments for connecting a mosquitto client to the endpoint (host, port, TLS, login).
std::vector<std::string> ClientConnectionArguments(const BrokerEndpoint& endpoint);

}  // namespace testsupport
