#include "mqtt/topic_cache.h"

namespace mqttdrv {

void TopicCache::Register(const std::string& topic) { entries_[topic] = TopicValue{}; }

void TopicCache::Unregister(const std::string& topic) { entries_.erase(topic); }

bool TopicCache::Store(const std::string& topic, std::string payload) {
    const auto it = entries_.find(topic);
    if (it == entries_.end()) return false;
    it->second.payload = std::move(payload);
    it->second.updated = true;
    // Nothing is parsed here, on the client library's thread: only the host's reads parse.
    it->second.json = std::make_shared<JsonPayloadSlot>();
    return true;
}

std::optional<TopicValue> TopicCache::Lookup(const std::string& topic) const {
    const auto it = entries_.find(topic);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

}  // namespace mqttdrv
