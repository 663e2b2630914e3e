// The callbacks handed to the client library cope with anything it may pass and never throw.
#include <gtest/gtest.h>

#include "driver/driver_state.h"
#include "driver_fixture.h"
#include "mqtt/client_callbacks.h"

namespace {

using namespace mqttdrv;

TEST(ClientCallbacks, MessageArrivedAcceptsNullsAndUnknownClientsAndAlwaysConsumes) {
    auto& state = TheDriverState();
    state.topicsUpdated.store(false);
    EXPECT_EQ(callbacks::OnMessageArrived(nullptr, nullptr, 0, nullptr), 1);
    EXPECT_TRUE(state.topicsUpdated.load());

    // A message for a client that is not in the table: nothing stored, still counted.
    state.topicsUpdated.store(false);
    char topic[] = "a/b";
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = nullptr;
    message.payloadlen = 5;  // a length without bytes is taken as no payload
    auto* unknownClient = reinterpret_cast<MQTTAsync>(0x1234);
    EXPECT_EQ(callbacks::OnMessageArrived(unknownClient, topic, 0, &message), 1);
    EXPECT_TRUE(state.topicsUpdated.load());
    EXPECT_EQ(state.sessions.Size(), 0u);
}

TEST(ClientCallbacks, ConnectionLostForAnUnknownClientOnlyLogs) {
    auto& state = TheDriverState();
    state.sessions.Insert("known:1883", reinterpret_cast<MQTTAsync>(0x1));
    callbacks::OnConnectionLost(reinterpret_cast<MQTTAsync>(0x2), nullptr);
    EXPECT_EQ(state.sessions.Size(), 1u);
    EXPECT_EQ(state.sessions.AbandonedCount(), 0u);
    EXPECT_EQ(testsupport::CountLogLines("MQTT Connection lost."), 1);

    // The same client lost twice is abandoned, and so destroyed, once.
    callbacks::OnConnectionLost(reinterpret_cast<MQTTAsync>(0x1), nullptr);
    callbacks::OnConnectionLost(reinterpret_cast<MQTTAsync>(0x1), nullptr);
    EXPECT_EQ(state.sessions.Size(), 0u);
    EXPECT_EQ(state.sessions.TakeAbandoned().size(), 1u);
}

TEST(ClientCallbacks, OutcomeCallbacksLogAndSetTheirFlags) {
    auto& state = TheDriverState();
    callbacks::OnConnectSuccess(nullptr, nullptr);
    callbacks::OnConnectFailure(nullptr, nullptr);
    state.disconnectDone.store(false);
    callbacks::OnDisconnectSuccess(nullptr, nullptr);
    EXPECT_TRUE(state.disconnectDone.load());
    state.lastPublishOk.store(false);
    callbacks::OnPublishSuccess(nullptr, nullptr);
    EXPECT_TRUE(state.lastPublishOk.load());
    EXPECT_EQ(testsupport::LogLinesUtf8(),
              (std::vector<std::string>{"Successful connection with the Broker.",
                                        "Error. Failed to connect with the Broker.", "Successful disconnection."}));
}

}  // namespace
