// The callbacks handed to the client library cope with anything it may pass and never throw.
#include "mqtt/client_callbacks.h"

#include <gtest/gtest.h>

#include "driver/driver_state.h"
#include "driver_fixture.h"

namespace {

using namespace mqttdrv;

MQTTAsync FakeClient(std::uintptr_t value) { return reinterpret_cast<MQTTAsync>(value); }

// The context the library would hand back for a client of the driver's sessions.
ClientContext ContextOf(MQTTAsync client) {
    return ClientContext{&TheDriverState().sessions, client};
}

TEST(ClientCallbacks, MessageArrivedAcceptsNullsAndUnknownClientsAndAlwaysConsumes) {
    BrokerSessions& sessions = TheDriverState().sessions;
    sessions.ClearTopicsUpdated();
    EXPECT_EQ(callbacks::OnMessageArrived(nullptr, nullptr, 0, nullptr), 1);
    EXPECT_FALSE(sessions.TakeTopicsUpdated());  // no context: no sessions to tell
    ClientContext unknown = ContextOf(FakeClient(0x1234));
    EXPECT_EQ(callbacks::OnMessageArrived(&unknown, nullptr, 0, nullptr), 1);
    EXPECT_TRUE(sessions.TakeTopicsUpdated());

    // A message for a client that is not in the table: nothing stored, still counted.
    char topic[] = "a/b";
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = nullptr;
    message.payloadlen = 5;  // a length without bytes is taken as no payload
    EXPECT_EQ(callbacks::OnMessageArrived(&unknown, topic, 0, &message), 1);
    EXPECT_TRUE(sessions.TakeTopicsUpdated());
    EXPECT_EQ(sessions.Table().Size(), 0u);
}

TEST(ClientCallbacks, ConnectionLostForAnUnknownClientOnlyLogs) {
    SessionTable& table = TheDriverState().sessions.Table();
    table.Insert("known:1883", FakeClient(0x1));
    ClientContext known = ContextOf(FakeClient(0x1));
    ClientContext unknown = ContextOf(FakeClient(0x2));
    callbacks::OnConnectionLost(&unknown, nullptr);
    EXPECT_EQ(table.Size(), 1u);
    EXPECT_EQ(table.AbandonedCount(), 0u);
    EXPECT_EQ(testsupport::CountLogLines("MQTT Connection lost."), 1);

    // The same client lost twice is abandoned, and so destroyed, once.
    callbacks::OnConnectionLost(&known, nullptr);
    callbacks::OnConnectionLost(&known, nullptr);
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.TakeAbandoned().size(), 1u);
}

TEST(ClientCallbacks, ReachOnlyTheSessionsObjectTheirContextNames) {
    // Two sessions objects (two driver instances) with a client of the same handle value: a
    // callback for one leaves the other alone.
    BrokerSessions& mine = TheDriverState().sessions;
    BrokerSessions other;
    const MQTTAsync client = FakeClient(0x5);
    mine.Table().Insert("a:1883", client);
    other.Table().Insert("a:1883", client);
    ClientContext otherContext{&other, client};
    callbacks::OnConnectionLost(&otherContext, nullptr);
    EXPECT_EQ(other.Table().Size(), 0u);
    EXPECT_EQ(mine.Table().Size(), 1u);
    other.Table().TakeAbandoned();
    mine.Table().TakeAll();
}

TEST(ClientCallbacks, ConfirmationsCountOnlyForTheRequestTheyAnswer) {
    SessionTable& table = TheDriverState().sessions.Table();
    const MQTTAsync a = FakeClient(0xA);
    const MQTTAsync b = FakeClient(0xB);
    ClientContext contextA = ContextOf(a);
    ClientContext contextB = ContextOf(b);
    MQTTAsync_successData success{};

    // A late confirmation of an earlier publish, or one of another client, confirms nothing.
    table.BeginPublish(a, 10, 1, 0);
    table.TrackPublishToken(a, 7);
    success.token = 6;
    callbacks::OnPublishSuccess(&contextA, &success);
    callbacks::OnPublishSuccess(&contextB, &success);
    success.token = 7;
    callbacks::OnPublishSuccess(&contextB, &success);
    callbacks::OnPublishSuccess(&contextA, nullptr);
    EXPECT_FALSE(table.LastPublishConfirmed());
    callbacks::OnPublishSuccess(&contextA, &success);
    EXPECT_TRUE(table.LastPublishConfirmed());

    // A confirmation may overtake the library call that hands out its token.
    table.BeginPublish(a, 10, 1, 0);
    success.token = 9;
    callbacks::OnPublishSuccess(&contextA, &success);
    EXPECT_FALSE(table.LastPublishConfirmed());
    table.TrackPublishToken(a, 9);
    EXPECT_TRUE(table.LastPublishConfirmed());

    // A new write forgets the last one's confirmation.
    table.ForgetLastPublish();
    EXPECT_FALSE(table.LastPublishConfirmed());

    // Close waits for the disconnect of the client it is closing, not any other's.
    table.BeginDisconnect(a);
    callbacks::OnDisconnectSuccess(&contextB, nullptr);
    EXPECT_FALSE(table.DisconnectConfirmed(a));
    EXPECT_FALSE(table.DisconnectConfirmed(b));  // never asked to disconnect
    callbacks::OnDisconnectSuccess(&contextA, nullptr);
    EXPECT_TRUE(table.DisconnectConfirmed(a));
    table.ForgetDisconnects();
}

TEST(ClientCallbacks, ConnectOutcomesLogAndMarkTheirClient) {
    SessionTable& table = TheDriverState().sessions.Table();
    const MQTTAsync client = FakeClient(0xC);
    ClientContext context = ContextOf(client);
    table.Insert("c:1883", client);
    EXPECT_EQ(table.ConnectProgressOf(client), ConnectProgress::Pending);
    callbacks::OnConnectFailure(&context, nullptr);
    EXPECT_EQ(table.ConnectProgressOf(client), ConnectProgress::Failed);
    table.BeginConnect(client);  // a new attempt: the old failure no longer counts
    EXPECT_EQ(table.ConnectProgressOf(client), ConnectProgress::Pending);
    callbacks::OnConnectSuccess(&context, nullptr);
    EXPECT_EQ(table.ConnectProgressOf(client), ConnectProgress::Connected);
    callbacks::OnConnectSuccess(nullptr, nullptr);
    // A failure is logged by the host's thread that waits for it (or gave up on it), with its
    // cause; a late report of an abandoned attempt says nothing.
    EXPECT_EQ(testsupport::LogLinesUtf8(),
              (std::vector<std::string>{"Successful connection with the Broker.",
                                        "Successful connection with the Broker."}));
    table.TakeAll();
}

}  // namespace
