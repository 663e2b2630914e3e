// What repeated connection losses of a broker say, looked at on the host's thread:
// - a connection lost again and again within seconds of being made, while the broker keeps taking
//   new ones: another client with the same identifier takes the connection over;
// - a connection lost again and again while the same subscriptions were unanswered: the broker
//   answers one of them by closing the connection (RabbitMQ does, for a topic the user may not
//   read). The pending topics are then subscribed one at a time until the one is found; it stays
//   unsubscribed so that every other item of the broker updates.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mqtt/session_table.h"

namespace mqttdrv {

enum class SubscribeTurn {
    Go,       // subscribe now
    Wait,     // another suspect is being tried on this connection; ask again at the next read
    Refused,  // the broker closes the connection on it: leave it unsubscribed
};

// A topic found to close the connection, with the cause line to log after the rejection line.
struct ClosingTopic {
    std::string topic;
    std::string cause;
};

class ConnectionLossWatch {
  public:
    struct Findings {
        std::vector<std::string> causes;    // lines to log
        std::vector<ClosingTopic> closing;  // topics found to close the connection
    };

    Findings Review(const LostConnection& lost, const std::string& clientId);
    // Whether a subscription of the topic may go out on the client now; Go makes it the one
    // being tried when it is a suspect.
    SubscribeTurn TurnOf(const std::string& brokerUri, const std::string& topic, MQTTAsync client,
                         const SessionTable& table);
    // A connect to the broker failed: the losses before were an outage, not a takeover or a
    // refused subscription.
    void NoteUnreachable(const std::string& brokerUri);
    // A new open: every topic is given its chance again.
    void Forget();

  private:
    struct Broker {
        int shortLosses = 0;
        bool takeoverTold = false;
        std::set<std::string> lastPending;  // unanswered at the previous loss
        std::set<std::string> suspects;
        std::string trying;  // the suspect out alone on `tryingClient`
        MQTTAsync tryingClient = nullptr;
        std::set<std::string> refused;
    };
    std::map<std::string, Broker> brokers_;
};

}  // namespace mqttdrv
