/*
 * Runs the soak's publishing client as a separate copy of this executable, started with
 * --publisher-child, and supplies that child's main loop. The constructor spawns the child and
 * keeps its process id, and the destructor stops it: first with SIGTERM, then with SIGKILL if it
 * has not exited. Inside the child, the library's callbacks set the shared atomic flags, and the
 * loop reads them to decide whether to connect or publish. The loop ends when SIGTERM sets
 * stopRequested or when the parent process goes away.
 */
#include "soak_publisher.h"

#include <MQTTAsync.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace soak {
namespace {

// The library's callbacks write these flags on its own threads while the loop reads them. While
// connecting is true, no second connect is started until the first one succeeds or fails.
std::atomic<bool> connected{false};
std::atomic<bool> connecting{false};
std::atomic<bool> stopRequested{false};

void OnConnected(void*, MQTTAsync_successData*) {
    connected = true;
    connecting = false;
}
void OnConnectFailed(void*, MQTTAsync_failureData*) { connecting = false; }
void OnLost(void*, char*) { connected = false; }
// Frees both the message and the topic, then returns 1 to tell the library the message was
// handled.
int OnMessage(void*, char* topic, int, MQTTAsync_message* message) {
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topic);
    return 1;
}
void OnStopSignal(int) { stopRequested = true; }

std::string SelfPath() {
    char path[4096];
    // Reads one byte less than the buffer holds. readlink adds no terminator, so the returned
    // length builds the string, and a failure gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

PublisherChild::PublisherChild(int port, int topics, int periodMs) {
    const std::string self = SelfPath();
    std::vector<std::string> argv = {self, "--publisher-child", std::to_string(port),
                                     std::to_string(topics), std::to_string(periodMs)};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    // pid_ stays -1 on failure, so IsRunning is false and the destructor does nothing.
    if (posix_spawn(&pid_, self.c_str(), nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
}

PublisherChild::~PublisherChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Polls for up to 500 × 10 ms, about 5 s, before forcing the child down. The blocking waitpid
    // after SIGKILL then reaps it.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
}

int RunPublisherChild(int port, int topics, int periodMs) {
    signal(SIGTERM, OnStopSignal);
    // If the parent exits, the child is reparented and getppid changes, and the loop below ends.
    const pid_t parent = getppid();
    const std::string uri = "tcp://127.0.0.1:" + std::to_string(port);
    MQTTAsync client = nullptr;
    if (MQTTAsync_create(&client, uri.c_str(), "soak-publisher", MQTTCLIENT_PERSISTENCE_NONE,
                         nullptr) != MQTTASYNC_SUCCESS) {
        return 1;
    }
    MQTTAsync_setCallbacks(client, nullptr, OnLost, OnMessage, nullptr);

    std::vector<std::string> names;
    for (int n = 0; n < topics; ++n) names.push_back("soak/t" + std::to_string(n));

    using Clock = std::chrono::steady_clock;
    auto nextRound = Clock::now();
    // Starting 10 s in the past lets the first pass connect at once. After that, attempts are
    // spaced more than 1 s apart.
    auto lastAttempt = Clock::now() - std::chrono::seconds(10);
    for (long round = 1; !stopRequested && getppid() == parent; ++round) {
        if (!connected && !connecting && Clock::now() - lastAttempt > std::chrono::seconds(1)) {
            lastAttempt = Clock::now();
            MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
            options.keepAliveInterval = 10;
            options.cleansession = 1;
            options.onSuccess = OnConnected;
            options.onFailure = OnConnectFailed;
            // Stays true only if the request was accepted. OnConnected or OnConnectFailed clears
            // it later.
            connecting = MQTTAsync_connect(client, &options) == MQTTASYNC_SUCCESS;
        }
        if (connected) {
            // The round number advances even while disconnected, so the rounds missed during an
            // outage never appear as payloads.
            const std::string payload = std::to_string(round);
            for (const auto& name : names) {
                MQTTAsync_message message = MQTTAsync_message_initializer;
                message.payload = const_cast<char*>(payload.data());
                message.payloadlen = static_cast<int>(payload.size());
                message.qos = 0;
                if (MQTTAsync_sendMessage(client, name.c_str(), &message, nullptr) !=
                    MQTTASYNC_SUCCESS) {
                    break;  // disconnected meanwhile: the next round tries again
                }
            }
        }
        // Advancing from the previous deadline keeps a fixed schedule. A round that ran late
        // sleeps less or not at all.
        nextRound += std::chrono::milliseconds(periodMs);
        std::this_thread::sleep_until(nextRound);
    }
    if (connected) MQTTAsync_disconnect(client, nullptr);
    MQTTAsync_destroy(&client);
    return 0;
}

}  // namespace soak
