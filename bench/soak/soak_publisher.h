// The publishing client of the soak: a bare client of the MQTT library in a process of its own
// (this program started again with --publisher-child), so that it shares neither threads nor the
// library's lock with the driver. It publishes every topic once per period and reconnects by
// itself while the broker is away.
#pragma once

#include <sys/types.h>

#include <string>

namespace soak {

class PublisherChild {
  public:
    PublisherChild(int port, int topics, int periodMs);
    PublisherChild(const PublisherChild&) = delete;
    PublisherChild& operator=(const PublisherChild&) = delete;
    // Ends the child by its process id.
    ~PublisherChild();
    bool IsRunning() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// The child's main: publishes "soak/t<n>" for n below `topics`, payload the round's number,
// every `periodMs`, until its parent is gone or it is told to stop.
int RunPublisherChild(int port, int topics, int periodMs);

}  // namespace soak
