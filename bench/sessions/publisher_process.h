// A bare publisher in a process of its own (this program started again with --publisher-child), so
// that producing the stream neither shares the library's threads and lock with the side being
// measured nor limits its rate. Commands go in on its standard input, one line each, and each is
// answered with one line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace bench {

struct StreamOutcome {
    uint64_t sent = 0;
    uint64_t confirmed = 0;
    double seconds = 0;  // the child's own first send to last confirmation
};

class PublisherProcess {
  public:
    explicit PublisherProcess(const std::string& uri);
    PublisherProcess(const PublisherProcess&) = delete;
    PublisherProcess& operator=(const PublisherProcess&) = delete;
    // Asks the child to quit, then ends it by its process id if it has not.
    ~PublisherProcess();

    bool IsReady() const { return ready_; }
    // One message, confirmed.
    bool Publish(int qos, const std::string& topic, const std::string& payload);
    // count messages round-robin over "<prefix>t<n>" (topicCount names) with sequence payloads
    // from firstSequence on, at most 100 unconfirmed; then a QoS 1 marker whose confirmation
    // means the broker has routed everything before it.
    std::optional<StreamOutcome> Stream(int qos, const std::string& prefix, std::size_t topicCount,
                                        uint64_t firstSequence, uint64_t count);

  private:
    std::optional<std::string> Ask(const std::string& line, std::chrono::milliseconds timeout);
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
    bool ready_ = false;
};

// The child's main: connects to argv[2] and serves commands until "quit" or end of input.
int RunPublisherChild(const std::string& uri);

}  // namespace bench
