// Subscribing topics and reading their cached values. Runs on the host's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mqtt/broker_connection.h"
#include "mqtt/payload_codec.h"
#include "mqtt/topic_cache.h"

namespace mqttdrv {

struct DriverState;

// Connects the URI's client when needed and subscribes the topic with the station's QoS.
// Returns 0 (status 0) or a nonzero code with the status word set (6, 10, 5, 4 or 3).
int SubscribeTopic(DriverState& state, const std::string& brokerUri, const std::string& topic,
                   const CredentialSource& credentials, int32_t* status);

// The cached value of a registered topic as text in the given format; nothing when the URI has
// no session or its cache does not hold the topic.
std::optional<TopicValue> ReadTopicValue(const DriverState& state, const std::string& brokerUri,
                                         const std::string& topic, PayloadFormat format);

}  // namespace mqttdrv
