// The fixed sentences the driver writes to the host's log. Hosts and operators match on them:
// never reword.
#pragma once

namespace mqttdrv::sentences {

constexpr const char* kTopicsUpdated = "Topics updated.";
constexpr const char* kNoUpdate =
    "Broker did not send an updated message since last reading command.";
constexpr const char* kPublishRejected = "Publish rejected by the Broker for topic: %s";
constexpr const char* kSubscriptionRejected = "Subscription rejected by the Broker for topic: %s";
constexpr const char* kConnected = "Successful connection with the Broker.";
constexpr const char* kConnectFailed = "Error. Failed to connect with the Broker.";
constexpr const char* kDisconnected = "Successful disconnection.";
constexpr const char* kConnectionLost = "MQTT Connection lost.";
constexpr const char* kClientIdTooLong =
    "Error. The client identifier is longer than the 65535 bytes MQTT allows; not connecting.";

// Added by this driver: a cause no fixed sentence names. Kept short enough for the host's line
// of 99 characters to show a topic too.
constexpr const char* kWideValueRefused =
    "Value not sent: text beyond U+00FF needs the |UTF8 suffix. Topic: %s";

}  // namespace mqttdrv::sentences
