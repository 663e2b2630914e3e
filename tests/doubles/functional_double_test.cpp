// The functional double of the MQTT client library, driven through the library's own interface
// and callback signatures, as the driver uses it.
#include "functional_double.h"

#include <MQTTAsync.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "topic_filter.h"

namespace {

using namespace std::chrono_literals;

// What the callbacks of one client saw, in order.
class Events {
  public:
    // The defaulted constructor lets callbacks write brace forms such as {"lost"} or {"message"}
    // and fill the other fields afterwards.
    struct Event {
        Event(std::string kindSeen = {}, std::string topicSeen = {})
            : kind(std::move(kindSeen)), topic(std::move(topicSeen)) {}
        std::string
            kind;  // "connected", "connectFailed", "lost", "message", "sent", "sendFailed", ...
        std::string topic;
        std::string payload;
        int code = 0;
        int qos = 0;
        int retained = 0;
        MQTTAsync_token token = 0;
        std::thread::id thread;
    };

    // The caller's thread id is stamped here, which is the double's thread when called from a
    // callback, so tests can check callbacks do not run on the test thread; waiters are notified
    // after the lock is released.
    void Add(Event event) {
        event.thread = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    // Waits for an event of the kind; the first one not yet taken.
    std::optional<Event> Next(const std::string& kind, std::chrono::milliseconds timeout = 2000ms) {
        // Removes the first matching event it returns, so repeated calls of one kind walk through
        // those events in order, and events of other kinds stay; the predicate is checked before
        // waiting, so an event already present returns at once, and on timeout the result is
        // empty.
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Event> found;
        changed_.wait_for(lock, timeout, [&] {
            for (std::size_t i = 0; i < events_.size(); ++i) {
                if (events_[i].kind == kind) {
                    found = events_[i];
                    events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Counts without removing, and only events not yet taken by Next.
    std::size_t Count(const std::string& kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t n = 0;
        for (const Event& e : events_) n += e.kind == kind ? 1u : 0u;
        return n;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// The callbacks, with the library's signatures. Each frees what the library handed over.
void OnConnected(void* context, MQTTAsync_successData* data) {
    // Records the server URI from the success data in the topic field, or an empty text when it is
    // null.
    static_cast<Events*>(context)->Add(
        {"connected", data->alt.connect.serverURI ? data->alt.connect.serverURI : ""});
}
void OnConnectFailed(void* context, MQTTAsync_failureData* data) {
    Events::Event event{"connectFailed"};
    event.code = data->code;
    static_cast<Events*>(context)->Add(event);
}
void OnLost(void* context, char* /*cause*/) { static_cast<Events*>(context)->Add({"lost"}); }
// A topicLen of 0 means the topic name is zero-terminated; everything is copied before the message
// and topic are freed, and it returns 1 so TearDown's refused-delivery check stays at 0.
int OnMessage(void* context, char* topicName, int topicLen, MQTTAsync_message* message) {
    Events::Event event{"message"};
    event.topic = topicLen > 0 ? std::string(topicName, static_cast<std::size_t>(topicLen))
                               : std::string(topicName);
    event.payload.assign(static_cast<const char*>(message->payload),
                         static_cast<std::size_t>(message->payloadlen));
    event.qos = message->qos;
    event.retained = message->retained;
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topicName);
    static_cast<Events*>(context)->Add(event);
    return 1;
}
// Frees nothing: it only copies the topic and payload out of the success data.
void OnSent(void* context, MQTTAsync_successData* data) {
    Events::Event event{"sent"};
    event.token = data->token;
    event.topic = data->alt.pub.destinationName;
    event.payload.assign(static_cast<const char*>(data->alt.pub.message.payload),
                         static_cast<std::size_t>(data->alt.pub.message.payloadlen));
    static_cast<Events*>(context)->Add(event);
}
void OnSendFailed(void* context, MQTTAsync_failureData* data) {
    Events::Event event{"sendFailed"};
    event.token = data->token;
    event.code = data->code;
    static_cast<Events*>(context)->Add(event);
}
void OnSubscribed(void* context, MQTTAsync_successData* data) {
    Events::Event event{"subscribed"};
    event.qos = data->alt.qos;
    static_cast<Events*>(context)->Add(event);
}
void OnSubscribeFailed(void* context, MQTTAsync_failureData* data) {
    Events::Event event{"subscribeFailed"};
    event.code = data->code;
    static_cast<Events*>(context)->Add(event);
}
void OnDisconnected(void* context, MQTTAsync_successData* /*data*/) {
    static_cast<Events*>(context)->Add({"disconnected"});
}

// One client of the double with its events; destroyed at the end of the test.
class TestClient {
  public:
    // Callbacks are set only when create succeeded; deliveryComplete is left null.
    explicit TestClient(const std::string& uri, const std::string& clientId = "test") {
        created_ = MQTTAsync_create(&handle_, uri.c_str(), clientId.c_str(),
                                    MQTTCLIENT_PERSISTENCE_NONE, nullptr);
        if (created_ == MQTTASYNC_SUCCESS) {
            MQTTAsync_setCallbacks(handle_, &events_, OnLost, OnMessage, nullptr);
        }
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    ~TestClient() { MQTTAsync_destroy(&handle_); }

    // cleansession 1 and keepAliveInterval 20 are what the first test reads back from the broker's
    // record as "1" and "20".
    int Connect(const char* user = nullptr, const char* password = nullptr) {
        MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
        options.cleansession = 1;
        options.keepAliveInterval = 20;
        options.username = user;
        options.password = password;
        options.onSuccess = OnConnected;
        options.onFailure = OnConnectFailed;
        options.context = &events_;
        return MQTTAsync_connect(handle_, &options);
    }
    // Takes the "connected" event out of the list, so it is not seen by a later Next.
    bool ConnectAndWait() {
        return Connect() == MQTTASYNC_SUCCESS && events_.Next("connected").has_value();
    }
    int Subscribe(const char* filter, int qos = 1) {
        MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
        response.onSuccess = OnSubscribed;
        response.onFailure = OnSubscribeFailed;
        response.context = &events_;
        return MQTTAsync_subscribe(handle_, filter, qos, &response);
    }
    bool SubscribeAndWait(const char* filter, int qos = 1) {
        return Subscribe(filter, qos) == MQTTASYNC_SUCCESS &&
               events_.Next("subscribed").has_value();
    }
    // Returns the library's code; the token goes to `token`.
    int Send(const char* topic, const std::string& payload, int qos = 1, int retained = 0,
             MQTTAsync_token* token = nullptr) {
        // The library's message type takes a non-const payload pointer; the string outlives the
        // call, which is all sendMessage needs here.
        MQTTAsync_message message = MQTTAsync_message_initializer;
        message.payload = const_cast<char*>(payload.data());
        message.payloadlen = static_cast<int>(payload.size());
        message.qos = qos;
        message.retained = retained;
        MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
        response.onSuccess = OnSent;
        response.onFailure = OnSendFailed;
        response.context = &events_;
        const int rc = MQTTAsync_sendMessage(handle_, topic, &message, &response);
        // The token is read back from the response options after the call, where the library
        // writes it.
        if (token != nullptr) *token = response.token;
        return rc;
    }

    MQTTAsync Handle() const { return handle_; }
    int Created() const { return created_; }
    Events& Seen() { return events_; }

  private:
    Events events_;
    MQTTAsync handle_ = nullptr;
    int created_ = MQTTASYNC_FAILURE;
};

class FunctionalDoubleTest : public ::testing::Test {
  protected:
    void SetUp() override { PahoDouble_Reset(); }
    // WaitIdle comes first so queued callbacks have freed their messages and returned before the
    // unfreed and refused counters are read.
    void TearDown() override {
        EXPECT_EQ(PahoDouble_WaitIdle(2000), 1);
        EXPECT_EQ(PahoDouble_UnfreedAllocations(), 0);
        EXPECT_EQ(PahoDouble_RefusedDeliveries(), 0);
    }
};

TEST_F(FunctionalDoubleTest, ConnectOutcomeComesFromTheDoublesThread) {
    TestClient client("tcp://127.0.0.1:1883", "reader");
    ASSERT_EQ(client.Created(), MQTTASYNC_SUCCESS);
    EXPECT_EQ(PahoDouble_LiveClients(), 1);
    ASSERT_EQ(client.Connect("user", "secret"), MQTTASYNC_SUCCESS);
    const auto connected = client.Seen().Next("connected");
    ASSERT_TRUE(connected.has_value());
    // The connect outcome arrives on the double's thread, not on the thread that called connect.
    EXPECT_NE(connected->thread, std::this_thread::get_id());
    EXPECT_EQ(connected->topic, "tcp://127.0.0.1:1883");
    EXPECT_EQ(MQTTAsync_isConnected(client.Handle()), 1);
    EXPECT_EQ(PahoDouble_ConnectedClients("tcp://127.0.0.1:1883"), 1);
    EXPECT_EQ(PahoDouble_ConnectRequests("tcp://127.0.0.1:1883"), 1);

    char value[64] = {};
    for (const auto& [field, expected] :
         std::vector<std::pair<const char*, const char*>>{{"clientId", "reader"},
                                                          {"username", "user"},
                                                          {"password", "secret"},
                                                          {"keepAliveInterval", "20"},
                                                          {"cleansession", "1"}}) {
        EXPECT_EQ(PahoDouble_LastConnectValue("tcp://127.0.0.1:1883", field, value, sizeof value),
                  static_cast<int>(std::strlen(expected)))
            << field;
        EXPECT_STREQ(value, expected) << field;
    }
    // No TLS options were given, so trustStore was never recorded and returns -1.
    EXPECT_EQ(
        PahoDouble_LastConnectValue("tcp://127.0.0.1:1883", "trustStore", value, sizeof value), -1);
}

// Code 5 is the not-authorised refusal the double gives for wrong or missing credentials;
// expectedCode 0 means success.
TEST_F(FunctionalDoubleTest, ConnectRefusalsAsTheTestSetsThem) {
    const struct {
        const char* name;
        std::function<void(const char*)> setUp;
        const char* user;
        const char* password;
        int expectedCode;  // 0: connected
    } cases[] = {
        {"refused", [](const char* uri) { PahoDouble_RefuseConnects(uri, MQTTASYNC_FAILURE); },
         nullptr, nullptr, MQTTASYNC_FAILURE},
        {"wrong password", [](const char* uri) { PahoDouble_RequireCredentials(uri, "u", "p"); },
         "u", "x", 5},
        {"no credentials", [](const char* uri) { PahoDouble_RequireCredentials(uri, "u", "p"); },
         nullptr, nullptr, 5},
        {"right credentials", [](const char* uri) { PahoDouble_RequireCredentials(uri, "u", "p"); },
         "u", "p", 0},
        {"delayed", [](const char* uri) { PahoDouble_DelayConnects(uri, 50); }, nullptr, nullptr,
         0},
    };
    for (const auto& c : cases) {
        const std::string uri = std::string("tcp://") + c.name + ":1883";
        c.setUp(uri.c_str());
        TestClient client(uri);
        ASSERT_EQ(client.Connect(c.user, c.password), MQTTASYNC_SUCCESS) << c.name;
        if (c.expectedCode == 0) {
            EXPECT_TRUE(client.Seen().Next("connected").has_value()) << c.name;
        } else {
            const auto failed = client.Seen().Next("connectFailed");
            ASSERT_TRUE(failed.has_value()) << c.name;
            EXPECT_EQ(failed->code, c.expectedCode) << c.name;
        }
        // isConnected turns 1 only after a success outcome, and stays 0 after a failed connect.
        EXPECT_EQ(MQTTAsync_isConnected(client.Handle()), c.expectedCode == 0 ? 1 : 0) << c.name;
    }
}

// A connect with no answer stays Connecting: no outcome within 200 ms, subscribe refused as
// disconnected, and a disconnect gives up the attempt; the second disconnect finds the client
// Idle.
TEST_F(FunctionalDoubleTest, UnansweredConnectStaysOpenUntilGivenUp) {
    PahoDouble_LeaveConnectsUnanswered("tcp://silent:1883", 1);
    TestClient client("tcp://silent:1883");
    ASSERT_EQ(client.Connect(), MQTTASYNC_SUCCESS);
    EXPECT_FALSE(client.Seen().Next("connected", 200ms).has_value());
    EXPECT_EQ(client.Seen().Count("connectFailed"), 0u);
    EXPECT_EQ(MQTTAsync_isConnected(client.Handle()), 0);
    EXPECT_EQ(client.Subscribe("a"), MQTTASYNC_DISCONNECTED);
    MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
    options.onSuccess = OnDisconnected;
    options.context = &client.Seen();
    EXPECT_EQ(MQTTAsync_disconnect(client.Handle(), &options), MQTTASYNC_SUCCESS);
    EXPECT_TRUE(client.Seen().Next("disconnected").has_value());
    EXPECT_EQ(MQTTAsync_disconnect(client.Handle(), &options), MQTTASYNC_DISCONNECTED);
}

// The reader subscribes at QoS 0 and the writer sends at QoS 1, so delivery uses the lower of the
// two; the client on broker b shares the filter but must see nothing.
TEST_F(FunctionalDoubleTest, MessagesReachSubscribersOfTheSameBrokerOnly) {
    TestClient reader("tcp://a:1883", "reader");
    TestClient writer("tcp://a:1883", "writer");
    TestClient elsewhere("tcp://b:1883", "elsewhere");
    ASSERT_TRUE(reader.ConnectAndWait() && writer.ConnectAndWait() && elsewhere.ConnectAndWait());
    ASSERT_TRUE(reader.SubscribeAndWait("plant/+/temp", 0));
    ASSERT_TRUE(elsewhere.SubscribeAndWait("plant/+/temp"));
    EXPECT_EQ(PahoDouble_Subscribers("tcp://a:1883", "plant/+/temp"), 1);

    MQTTAsync_token token = 0;
    // The payload holds a zero byte, which checks that lengths, not zero terminators, are used
    // throughout.
    ASSERT_EQ(writer.Send("plant/1/temp", std::string("21\0.5", 5), 1, 0, &token),
              MQTTASYNC_SUCCESS);
    EXPECT_GT(token, 0);
    const auto message = reader.Seen().Next("message");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->topic, "plant/1/temp");
    EXPECT_EQ(message->payload, std::string("21\0.5", 5));
    EXPECT_EQ(message->qos, 0);  // the subscription's lower QoS
    EXPECT_EQ(message->retained, 0);
    EXPECT_NE(message->thread, std::this_thread::get_id());
    const auto sent = writer.Seen().Next("sent");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->token, token);
    EXPECT_EQ(sent->topic, "plant/1/temp");

    // "plant/1/pressure" matches no filter; waiting for idle makes sure any wrong delivery would
    // already have been recorded before counting.
    ASSERT_EQ(writer.Send("plant/1/pressure", "x"), MQTTASYNC_SUCCESS);
    ASSERT_TRUE(writer.Seen().Next("sent").has_value());
    EXPECT_EQ(PahoDouble_WaitIdle(2000), 1);
    EXPECT_EQ(reader.Seen().Count("message"), 0u);
    EXPECT_EQ(elsewhere.Seen().Count("message"), 0u);

    char payload[8] = {};
    int qos = -1;
    int retained = -1;
    EXPECT_EQ(PahoDouble_LastPublished("tcp://a:1883", "plant/1/temp", payload, sizeof payload,
                                       &qos, &retained),
              5);
    EXPECT_EQ(std::string(payload, 5), std::string("21\0.5", 5));
    EXPECT_EQ(qos, 1);
    EXPECT_EQ(retained, 0);
    // Only clients of broker a published, so broker b has no record for the topic.
    EXPECT_EQ(PahoDouble_LastPublished("tcp://b:1883", "plant/1/temp", payload, sizeof payload,
                                       &qos, &retained),
              -1);

    // As another client of the broker would.
    EXPECT_EQ(PahoDouble_Publish("tcp://a:1883", "plant/2/temp", "19", 2, 1, 0), 1);
    // The injected message reaches the reader through its "plant/+/temp" subscription, matching
    // the 1 returned by PahoDouble_Publish.
    const auto injected = reader.Seen().Next("message");
    ASSERT_TRUE(injected.has_value());
    EXPECT_EQ(injected->payload, "19");
}

// "v2" replaces "v1", the empty payload clears "cleared", and the injected retained message
// reaches no one yet (0 deliveries) but is still stored.
TEST_F(FunctionalDoubleTest, RetainedMessagesGreetNewSubscriptions) {
    TestClient writer("tcp://a:1883");
    ASSERT_TRUE(writer.ConnectAndWait());
    ASSERT_EQ(writer.Send("kept", "v1", 1, 1), MQTTASYNC_SUCCESS);
    ASSERT_EQ(writer.Send("kept", "v2", 1, 1), MQTTASYNC_SUCCESS);
    ASSERT_EQ(writer.Send("cleared", "x", 1, 1), MQTTASYNC_SUCCESS);
    ASSERT_EQ(writer.Send("cleared", "", 1, 1), MQTTASYNC_SUCCESS);
    EXPECT_EQ(PahoDouble_Publish("tcp://a:1883", "injected", "i", 1, 0, 1), 0);

    TestClient reader("tcp://a:1883");
    ASSERT_TRUE(reader.ConnectAndWait());
    ASSERT_TRUE(reader.SubscribeAndWait("#"));
    auto first = reader.Seen().Next("message");
    auto second = reader.Seen().Next("message");
    ASSERT_TRUE(first && second);
    // The two retained messages may arrive in either order, so they are sorted by topic:
    // "injected" sorts before "kept".
    if (first->topic > second->topic) std::swap(first, second);
    EXPECT_EQ(first->topic, "injected");
    EXPECT_EQ(second->topic, "kept");
    EXPECT_EQ(second->payload, "v2");
    // Retained deliveries carry retained 1, unlike live ones.
    EXPECT_EQ(second->retained, 1);
    EXPECT_EQ(PahoDouble_WaitIdle(2000), 1);
    EXPECT_EQ(reader.Seen().Count("message"), 0u);  // nothing for the cleared topic
    // All four sends are confirmed, including the empty one that only cleared a retained topic.
    EXPECT_EQ(writer.Seen().Count("sent"), 4u);
}

TEST_F(FunctionalDoubleTest, DroppedConnectionIsReportedAndCanBeMadeAgain) {
    TestClient client("tcp://a:1883");
    ASSERT_TRUE(client.ConnectAndWait());
    ASSERT_TRUE(client.SubscribeAndWait("t"));
    EXPECT_EQ(PahoDouble_DropConnections("tcp://a:1883"), 1);
    const auto lost = client.Seen().Next("lost");
    ASSERT_TRUE(lost.has_value());
    EXPECT_NE(lost->thread, std::this_thread::get_id());
    EXPECT_EQ(MQTTAsync_isConnected(client.Handle()), 0);
    // After the loss the client is no longer connected, so sends are refused at once.
    EXPECT_EQ(client.Send("t", "x"), MQTTASYNC_DISCONNECTED);
    // The client is not Connected any more, so nothing of this URI is dropped.
    EXPECT_EQ(PahoDouble_DropConnections("tcp://a:1883"), 0);

    ASSERT_TRUE(client.ConnectAndWait());
    EXPECT_EQ(PahoDouble_Subscribers("tcp://a:1883", "t"),
              0);  // a clean session starts without any
    // Both connect requests are counted, the one before the loss and the reconnect.
    EXPECT_EQ(PahoDouble_ConnectRequests("tcp://a:1883"), 2);
}

TEST_F(FunctionalDoubleTest, HeldConfirmationsStayPendingUntilReleased) {
    TestClient client("tcp://a:1883");
    ASSERT_TRUE(client.ConnectAndWait());
    PahoDouble_HoldConfirmations("tcp://a:1883", 1);
    MQTTAsync_token first = 0;
    MQTTAsync_token second = 0;
    ASSERT_EQ(client.Send("t", "1", 1, 0, &first), MQTTASYNC_SUCCESS);
    ASSERT_EQ(client.Send("t", "2", 1, 0, &second), MQTTASYNC_SUCCESS);
    EXPECT_NE(first, second);
    EXPECT_EQ(MQTTAsync_isComplete(client.Handle(), first), 0);
    MQTTAsync_token* pending = nullptr;
    ASSERT_EQ(MQTTAsync_getPendingTokens(client.Handle(), &pending), MQTTASYNC_SUCCESS);
    ASSERT_NE(pending, nullptr);
    // Pending tokens come in send order, ended by -1, and the list must be given back with
    // MQTTAsync_free or TearDown's unfreed check fails.
    EXPECT_EQ(pending[0], first);
    EXPECT_EQ(pending[1], second);
    EXPECT_EQ(pending[2], -1);
    MQTTAsync_free(pending);
    // While confirmations are held, waiting for a token runs out after 50 ms and fails.
    EXPECT_EQ(MQTTAsync_waitForCompletion(client.Handle(), first, 50), MQTTASYNC_FAILURE);
    EXPECT_EQ(client.Seen().Count("sent"), 0u);

    PahoDouble_HoldConfirmations("tcp://a:1883", 0);
    // Releasing confirms both held publishes, so two "sent" events follow, and the pending list
    // then comes back null.
    EXPECT_EQ(MQTTAsync_waitForCompletion(client.Handle(), second, 2000), MQTTASYNC_SUCCESS);
    ASSERT_TRUE(client.Seen().Next("sent").has_value());
    ASSERT_TRUE(client.Seen().Next("sent").has_value());
    ASSERT_EQ(MQTTAsync_getPendingTokens(client.Handle(), &pending), MQTTASYNC_SUCCESS);
    EXPECT_EQ(pending, nullptr);
}

TEST_F(FunctionalDoubleTest, RefusedSubscribesAndPublishesReportFailure) {
    PahoDouble_RefuseSubscribes("tcp://a:1883", 0x80);
    PahoDouble_RefusePublishes("tcp://a:1883", MQTTASYNC_FAILURE);
    TestClient client("tcp://a:1883");
    ASSERT_TRUE(client.ConnectAndWait());
    ASSERT_EQ(client.Subscribe("t"), MQTTASYNC_SUCCESS);
    const auto subscribeFailed = client.Seen().Next("subscribeFailed");
    ASSERT_TRUE(subscribeFailed.has_value());
    // The refusal code set for the broker, 0x80, reaches onFailure unchanged, and the refused
    // subscription is not counted as a subscriber.
    EXPECT_EQ(subscribeFailed->code, 0x80);
    MQTTAsync_token token = 0;
    ASSERT_EQ(client.Send("t", "x", 1, 0, &token), MQTTASYNC_SUCCESS);
    const auto sendFailed = client.Seen().Next("sendFailed");
    ASSERT_TRUE(sendFailed.has_value());
    EXPECT_EQ(sendFailed->token, token);
    EXPECT_EQ(PahoDouble_Subscribers("tcp://a:1883", "t"), 0);
}

TEST_F(FunctionalDoubleTest, ArgumentsTheRealLibraryRejects) {
    MQTTAsync handle = nullptr;
    // The byte 0xE9 alone is not valid UTF-8, so the client id is rejected.
    EXPECT_EQ(
        MQTTAsync_create(&handle, "tcp://a:1883", "caf\xE9", MQTTCLIENT_PERSISTENCE_NONE, nullptr),
        MQTTASYNC_BAD_UTF8_STRING);
    EXPECT_EQ(MQTTAsync_create(&handle, "http://a:80", "id", MQTTCLIENT_PERSISTENCE_NONE, nullptr),
              MQTTASYNC_BAD_PROTOCOL);
    EXPECT_EQ(MQTTAsync_create(nullptr, "tcp://a:1883", "id", MQTTCLIENT_PERSISTENCE_NONE, nullptr),
              MQTTASYNC_NULL_PARAMETER);
    // None of the rejected creates left a client behind.
    EXPECT_EQ(PahoDouble_LiveClients(), 0);

    TestClient tls("ssl://a:8883");
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    EXPECT_EQ(MQTTAsync_connect(tls.Handle(), &options),
              MQTTASYNC_NULL_PARAMETER);  // ssl:// needs TLS options

    TestClient client("tcp://a:1883");
    ASSERT_TRUE(client.ConnectAndWait());
    // The client is connected at this point, and setCallbacks returns MQTTASYNC_FAILURE.
    EXPECT_EQ(MQTTAsync_setCallbacks(client.Handle(), nullptr, nullptr, OnMessage, nullptr),
              MQTTASYNC_FAILURE);
    // QoS must lie between 0 and 2, so 3 and -1 are both refused with MQTTASYNC_BAD_QOS.
    EXPECT_EQ(client.Send("t", "x", 3), MQTTASYNC_BAD_QOS);
    EXPECT_EQ(client.Subscribe("t", -1), MQTTASYNC_BAD_QOS);
    EXPECT_EQ(MQTTAsync_isConnected(nullptr), 0);
}

// The library lock: held around callbacks, taken by the entry points, re-entrant for callbacks.
TEST_F(FunctionalDoubleTest, CallbacksHoldTheLibraryLockAsTheRealLibraryDoes) {
    // Shared between the test thread and the success callback; the callback stays inside the gate
    // until release is set, holding the library lock all that time.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool inCallback = false;
        bool release = false;
        int subscribeFromCallback = 1;
    } gate;
    TestClient client("tcp://a:1883");
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.context = &gate;
    struct Context {
        Gate* gate;
        MQTTAsync handle;
    } context{&gate, client.Handle()};
    options.context = &context;
    // A lambda without captures converts to the callback's function pointer type; the client
    // handle reaches it through Context instead.
    options.onSuccess = [](void* raw, MQTTAsync_successData*) {
        auto* c = static_cast<Context*>(raw);
        std::unique_lock<std::mutex> lock(c->gate->mutex);
        // Entry points called from a callback do not wait for the lock the callback holds.
        c->gate->subscribeFromCallback = MQTTAsync_subscribe(c->handle, "t", 1, nullptr);
        c->gate->inCallback = true;
        c->gate->changed.notify_all();
        // The callback blocks here while the double's thread still holds the library lock.
        c->gate->changed.wait(lock, [&] { return c->gate->release; });
    };
    ASSERT_EQ(MQTTAsync_connect(client.Handle(), &options), MQTTASYNC_SUCCESS);
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, 2s, [&] { return gate.inCallback; }));
    }
    EXPECT_EQ(gate.subscribeFromCallback, MQTTASYNC_SUCCESS);

    std::atomic<bool> returned{false};
    // isConnected takes the library lock, so this thread must block until the callback returns.
    std::thread caller([&] {
        MQTTAsync_isConnected(client.Handle());
        returned = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned.load());  // waits for the callback to end
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        // release is set under the gate mutex so the callback's wait cannot miss it.
        gate.release = true;
    }
    gate.changed.notify_all();
    caller.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(PahoDouble_WaitIdle(2000), 1);
    // The subscribe made from inside the callback took effect once the callback returned.
    EXPECT_EQ(PahoDouble_Subscribers("tcp://a:1883", "t"), 1);
}

// Three rounds of creating, connecting and destroying two clients check that each round ends with
// no live or connected client left.
TEST_F(FunctionalDoubleTest, ClientsComeAndGo) {
    for (int round = 0; round < 3; ++round) {
        {
            TestClient first("tcp://a:1883");
            TestClient second("tcp://a:1883");
            ASSERT_TRUE(first.ConnectAndWait() && second.ConnectAndWait());
            EXPECT_EQ(PahoDouble_LiveClients(), 2);
        }
        EXPECT_EQ(PahoDouble_LiveClients(), 0);
        EXPECT_EQ(PahoDouble_ConnectedClients("tcp://a:1883"), 0);
    }
}

using FunctionalDoubleDeathTest = FunctionalDoubleTest;

// Connects a client whose success callback destroys it, and waits.
void DestroyFromCallback() {
    // Static so the captureless lambda can reach the handle without a context.
    static MQTTAsync handle = nullptr;
    MQTTAsync_create(&handle, "tcp://a:1883", "id", MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.onSuccess = [](void*, MQTTAsync_successData*) { MQTTAsync_destroy(&handle); };
    MQTTAsync_connect(handle, &options);
    // Keeps the child process alive long enough for the callback to abort it; if it returned
    // instead, EXPECT_DEATH would fail.
    std::this_thread::sleep_for(5s);
}

TEST_F(FunctionalDoubleDeathTest, DestroyFromACallbackAbortsAsTheRealLibraryCrashes) {
    // The threadsafe style re-executes the test binary for the child process, which suits a
    // process that already runs the double's thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DestroyFromCallback(), "MQTTAsync_destroy called from a callback");
}

// Wildcards never match topics that start with "$", "#" also matches its parent level, "+" matches
// an empty level, and matching is case-sensitive.
TEST(TopicFilter, MatchesAsMqttDefines) {
    const struct {
        const char* filter;
        const char* topic;
        bool matches;
    } cases[] = {
        {"a/b", "a/b", true},       {"a/b", "a/c", false},  {"a/+", "a/b", true},
        {"a/+", "a/b/c", false},    {"a/+", "a", false},    {"a/+", "a/", true},
        {"+/+", "/b", true},        {"a/#", "a", true},     {"a/#", "a/b/c", true},
        {"#", "a/b", true},         {"#", "$SYS/x", false}, {"+/x", "$SYS/x", false},
        {"$SYS/#", "$SYS/x", true}, {"a//b", "a//b", true}, {"a/+/b", "a//b", true},
        {"A", "a", false},          {"a/b", "a/b/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pahodouble::TopicMatchesFilter(c.topic, c.filter), c.matches)
            << c.filter << " " << c.topic;
    }
}

}  // namespace
