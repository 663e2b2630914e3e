// A tiny MQTT broker on a loopback port that answers as told, for what real brokers here do not
// do: refuse a subscription with SUBACK 0x80, answer a QoS 2 publish with the QoS 1
// acknowledgement (as RabbitMQ does), refuse a connect with a chosen CONNACK code, answer slowly,
// close the connection on a subscription (as RabbitMQ does for a denied topic). It speaks just
// enough MQTT 3.1/3.1.1 for one client library: CONNECT, SUBSCRIBE, PUBLISH, PUBREL, PINGREQ,
// DISCONNECT.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

struct ScriptedBrokerOptions {
    int connackCode = 0;  // 0 accepts; 1 to 5 refuse
    int subackCode = -1;  // -1 grants the asked QoS; else this code (0x80 refuses)
    bool qos2AnsweredWithPuback = false;
    bool publishesAnswered = true;  // false: a broker that takes publishes and stays silent
    // After granting a subscription, publish this payload on its topic (QoS 0), so the
    // subscriber sees a value.
    std::string greeting = "hello";
    // Answers to SUBSCRIBE and PUBLISH go out in order, one per this many milliseconds.
    int answerIntervalMs = 0;
    // A SUBSCRIBE naming this topic closes the connection instead of being answered.
    std::string closeOnTopic;
    // A broker from before MQTT 3.1.1: an MQTT 3.1.1 CONNECT is refused as an unacceptable
    // protocol version (code 1), an MQTT 3.1 one answered with connackCode.
    bool onlyMqtt31 = false;
};

class ScriptedBroker {
  public:
    explicit ScriptedBroker(ScriptedBrokerOptions options);
    ScriptedBroker(const ScriptedBroker&) = delete;
    ScriptedBroker& operator=(const ScriptedBroker&) = delete;
    ~ScriptedBroker();

    bool IsListening() const { return listener_ >= 0; }
    int Port() const { return port_; }
    std::string Station() const { return "127.0.0.1:" + std::to_string(port_); }

    int Connects() const { return connects_.load(); }
    int Mqtt31Connects() const { return mqtt31Connects_.load(); }
    int Subscribes() const { return subscribes_.load(); }
    int Publishes() const { return publishes_.load(); }

  private:
    void Serve();

    ScriptedBrokerOptions options_;
    int listener_ = -1;
    int port_ = 0;
    int wakePipe_[2] = {-1, -1};
    std::atomic<int> connects_{0};
    std::atomic<int> mqtt31Connects_{0};
    std::atomic<int> subscribes_{0};
    std::atomic<int> publishes_{0};
    std::thread server_;
};

}  // namespace testsupport
