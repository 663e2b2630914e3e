/*
 * Runs a bare publisher in a child process started from this same executable and talks to it over
 * two pipes with a line protocol: the parent writes one command line to the child's standard input
 * and reads one reply line from its standard output. The constructor spawns the child and waits
 * for its "ready" line. Publish and Stream each send one command through Ask, which writes the
 * line and reads the reply through ReadLine; ReadLine keeps partial reads in pending_. The
 * destructor asks the child to quit and reaps it, and kills it after a deadline. RunPublisherChild
 * is the child's side of the same protocol.
 */
#include "publisher_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "bare_client.h"

extern char** environ;

namespace bench {
namespace {

constexpr int kMaxOutstanding = 100;
// The child's time limit for one stream; the parent's Stream waits 10 s beyond it for the reply.
constexpr auto kStreamLimit = std::chrono::seconds(60);

std::string SelfPath() {
    char path[4096];
    // Linux only: the path of the running executable, so the child is the same binary. One byte is
    // held back from the buffer, and a failed readlink gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

PublisherProcess::PublisherProcess(const std::string& uri) {
    int down[2] = {-1, -1};
    int up[2] = {-1, -1};
    // O_CLOEXEC keeps all four pipe ends out of the child; only the two ends duplicated onto its
    // standard input and output reach it, because dup2 does not carry the flag over.
    if (pipe2(down, O_CLOEXEC) != 0) return;
    if (pipe2(up, O_CLOEXEC) != 0) {
        close(down[0]);
        close(down[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, down[0], 0);
    posix_spawn_file_actions_adddup2(&actions, up[1], 1);
    const std::string self = SelfPath();
    std::vector<std::string> argv = {self, "--publisher-child", uri};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, self.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends. Closing toChild_ then gives the child end of input, and
    // read on fromChild_ returns 0 once the child has exited.
    close(down[0]);
    close(up[1]);
    // Kept even when the spawn failed, so the destructor closes them.
    toChild_ = down[1];
    fromChild_ = up[0];
    if (rc != 0) {
        pid_ = -1;
        return;
    }
    // Waits up to 10 s for the child's first line. The child sends "ready" after it has connected
    // and "failed" otherwise; anything else or a time-out leaves ready_ false.
    const auto line = ReadLine(std::chrono::seconds(10));
    ready_ = line && *line == "ready";
}

PublisherProcess::~PublisherProcess() {
    if (pid_ > 0) {
        // The reply is not checked; the loop below gives the child another 5 s to exit, polling
        // every 5 ms, before SIGKILL and a blocking reap.
        Ask("quit", std::chrono::seconds(5));
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
}

std::optional<std::string> PublisherProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // A full line may already be waiting in pending_ if an earlier read brought more than one
        // line.
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The remaining time is computed again on each pass, so a poll that returns early, whether
        // interrupted or timed out, still ends at the first deadline.
        if (left.count() <= 0 || fromChild_ < 0) return std::nullopt;
        pollfd entry{fromChild_, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[512];
        const ssize_t got = read(fromChild_, buffer, sizeof buffer);
        // 0 means the child closed its output, and no further reply can come.
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> PublisherProcess::Ask(const std::string& line,
                                                 std::chrono::milliseconds timeout) {
    if (toChild_ < 0) return std::nullopt;
    const std::string text = line + "\n";
    // A partial write counts as failure and is not retried.
    if (write(toChild_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return std::nullopt;
    return ReadLine(timeout);
}

bool PublisherProcess::Publish(int qos, const std::string& topic, const std::string& payload) {
    // Fields are separated by spaces and the child splits them on whitespace, so topic and payload
    // must not contain spaces or newlines.
    const auto reply =
        Ask("pub " + std::to_string(qos) + " " + topic + " " + payload, std::chrono::seconds(10));
    return reply && *reply == "ok";
}

std::optional<StreamOutcome> PublisherProcess::Stream(int qos, const std::string& prefix,
                                                      std::size_t topicCount,
                                                      uint64_t firstSequence, uint64_t count) {
    std::ostringstream command;
    command << "stream " << qos << " " << prefix << " " << topicCount << " " << firstSequence << " "
            << count;
    // The child replies only after the stream and its end marker are done, so the wait is the
    // child's own limit plus 10 s.
    const auto reply = Ask(command.str(), kStreamLimit + std::chrono::seconds(10));
    if (!reply) return std::nullopt;
    std::istringstream fields(*reply);
    std::string word;
    StreamOutcome outcome;
    // Expects "done <sent> <confirmed> <seconds>"; a "failed" or "unknown" reply, or one that does
    // not parse, gives nothing.
    if (!(fields >> word >> outcome.sent >> outcome.confirmed >> outcome.seconds) ||
        word != "done") {
        return std::nullopt;
    }
    return outcome;
}

int RunPublisherChild(const std::string& uri) {
    // The process id in the client id keeps several children from sharing one id at the broker.
    BarePublisher publisher(uri, "bench-pub-" + std::to_string(getpid()));
    if (!publisher.Connect(std::chrono::seconds(10))) {
        std::cout << "failed" << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    // Topic lists cached by prefix and count, so repeated streams over the same set build the
    // names only once.
    std::map<std::pair<std::string, std::size_t>, std::vector<std::string>> topicSets;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream fields(line);
        std::string verb;
        fields >> verb;
        if (verb == "quit") {
            std::cout << "bye" << std::endl;
            return 0;
        }
        if (verb == "pub") {
            int qos = 0;
            std::string topic;
            std::string payload;
            fields >> qos >> topic >> payload;
            const bool ok = publisher.PublishOne(topic, payload, qos, std::chrono::seconds(10));
            std::cout << (ok ? "ok" : "failed") << std::endl;
        } else if (verb == "stream") {
            int qos = 0;
            std::string prefix;
            std::size_t topicCount = 0;
            uint64_t first = 0;
            uint64_t count = 0;
            fields >> qos >> prefix >> topicCount >> first >> count;
            auto& topics = topicSets[{prefix, topicCount}];
            if (topics.empty()) topics = TopicNames(prefix, topicCount);
            const PublishRun run =
                publisher.PublishStream(topics, qos, first, count, kMaxOutstanding, kStreamLimit);
            // The end marker goes to "<prefix>end" at QoS 1 and its result is ignored. The "done"
            // reply comes only after the marker has been confirmed or has failed.
            publisher.PublishOne(prefix + "end", "end", 1, std::chrono::seconds(10));
            // The rate the parent works out is sent over confirmed seconds, e.g. 60,000 sent in
            // 1.5 s gives 40,000 msg/s.
            std::cout << "done " << run.sent << " " << run.confirmed << " "
                      << std::chrono::duration<double>(run.elapsed).count() << std::endl;
        } else {
            std::cout << "unknown" << std::endl;
        }
    }
    return 0;
}

}  // namespace bench
