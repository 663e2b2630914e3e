// The latest payload per subscribed topic of one broker, and whether anything arrived since the
// topic was subscribed. Not thread-safe by itself: SessionTable serialises every access.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "mqtt/json_payload.h"

namespace mqttdrv {

struct TopicValue {
    std::string payload;
    bool updated = false;
    // The payload's JSON parse, made by the first read of a "|JSON" item and shared by every item
    // of the topic until the next message brings a fresh, empty slot (and frees this one once no
    // read holds it). Null until a message has arrived.
    std::shared_ptr<JsonPayloadSlot> json;
};

class TopicCache {
  public:
    // Registers a topic with an empty payload and a clear flag, replacing what it held.
    void Register(const std::string& topic);
    void Unregister(const std::string& topic);
    // Stores an arrived payload; false when the topic is not registered.
    bool Store(const std::string& topic, std::string payload);
    std::optional<TopicValue> Lookup(const std::string& topic) const;

  private:
    // Payload and flag live in one entry so that they can never disagree about which topics exist.
    std::unordered_map<std::string, TopicValue> entries_;
};

}  // namespace mqttdrv
