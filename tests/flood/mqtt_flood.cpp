// mqtt_flood: a publishing client for the fault and stress tests. Publishes "<prefix><n>" for n
// below <topics>, each round's number (padded to <payload bytes>) as payload, at QoS 0, round
// after round with <pause ms> between rounds (0: as fast as the library takes them). Reconnects
// by itself while the broker is away; ends on SIGTERM or when its parent is gone.
//   mqtt_flood <port> <prefix> <topics> <payload bytes> <pause ms>
#include <MQTTAsync.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> connected{false};
std::atomic<bool> connecting{false};
std::atomic<bool> stopRequested{false};

void OnConnected(void*, MQTTAsync_successData*) {
    connected = true;
    connecting = false;
}
void OnConnectFailed(void*, MQTTAsync_failureData*) { connecting = false; }
void OnLost(void*, char*) { connected = false; }
int OnMessage(void*, char* topic, int, MQTTAsync_message* message) {
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topic);
    return 1;
}
void OnStop(int) { stopRequested = true; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string uri = std::string("tcp://127.0.0.1:") + argv[1];
    const std::string prefix = argv[2];
    const int topics = std::atoi(argv[3]);
    const std::size_t payloadBytes = static_cast<std::size_t>(std::atol(argv[4]));
    const int pauseMs = std::atoi(argv[5]);
    signal(SIGTERM, OnStop);
    const pid_t parent = getppid();

    MQTTAsync client = nullptr;
    const std::string clientId = "mqtt-flood-" + std::to_string(getpid());
    if (MQTTAsync_create(&client, uri.c_str(), clientId.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                         nullptr) != MQTTASYNC_SUCCESS) {
        return 1;
    }
    MQTTAsync_setCallbacks(client, nullptr, OnLost, OnMessage, nullptr);
    std::vector<std::string> names;
    for (int n = 0; n < topics; ++n) names.push_back(prefix + std::to_string(n));

    using Clock = std::chrono::steady_clock;
    auto lastAttempt = Clock::now() - std::chrono::seconds(1);
    for (long round = 1; !stopRequested && getppid() == parent;) {
        if (!connected) {
            if (!connecting && Clock::now() - lastAttempt > std::chrono::milliseconds(200)) {
                lastAttempt = Clock::now();
                MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
                options.keepAliveInterval = 10;
                options.cleansession = 1;
                options.onSuccess = OnConnected;
                options.onFailure = OnConnectFailed;
                connecting = MQTTAsync_connect(client, &options) == MQTTASYNC_SUCCESS;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::string payload = std::to_string(round);
        if (payload.size() < payloadBytes) payload.resize(payloadBytes, '.');
        for (const std::string& name : names) {
            MQTTAsync_message message = MQTTAsync_message_initializer;
            message.payload = payload.data();
            message.payloadlen = static_cast<int>(payload.size());
            message.qos = 0;
            int rc = MQTTAsync_sendMessage(client, name.c_str(), &message, nullptr);
            // A full queue: let the library drain it rather than growing it without bound.
            for (int tries = 0; rc == MQTTASYNC_MAX_BUFFERED_MESSAGES && tries < 100; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                rc = MQTTAsync_sendMessage(client, name.c_str(), &message, nullptr);
            }
            if (rc != MQTTASYNC_SUCCESS) break;
        }
        ++round;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs > 0 ? pauseMs : 1));
    }
    if (connected) MQTTAsync_disconnect(client, nullptr);
    MQTTAsync_destroy(&client);
    return 0;
}
