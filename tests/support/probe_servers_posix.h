// Loopback servers that misbehave on purpose, for what a real broker does not do, and that record
// what the driver sends them: a relay to a real broker (what goes over the wire, in clear or not),
// a server that trickles one byte at a time, and a TLS server that completes the handshake and
// then never answers.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ProbeServer {
  public:
    enum class Mode { Relay, Trickle, SilentTls };

    // Forwards every connection to 127.0.0.1:upstreamPort and records what clients send.
    static std::unique_ptr<ProbeServer> Relay(int upstreamPort);
    // Sends one byte every intervalMs on every connection, whatever it is sent.
    static std::unique_ptr<ProbeServer> Trickle(int intervalMs);
    // Completes a TLS handshake with this certificate and key, then reads and never answers.
    static std::unique_ptr<ProbeServer> SilentTls(const std::string& certificateFile,
                                                  const std::string& keyFile);
    ~ProbeServer();
    ProbeServer(const ProbeServer&) = delete;
    ProbeServer& operator=(const ProbeServer&) = delete;

    bool IsListening() const { return listener_ >= 0; }
    int Port() const { return port_; }
    int Connections() const { return connections_.load(); }
    // Everything clients sent (after TLS decryption for SilentTls), all connections in order of
    // arrival.
    std::string Received() const;

  private:
    explicit ProbeServer(Mode mode);
    void Accept();
    void Serve(int fd);
    void Record(const char* bytes, std::size_t size);

    Mode mode_;
    int upstreamPort_ = 0;
    int intervalMs_ = 0;
    std::string certificateFile_;
    std::string keyFile_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::string received_;
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace testsupport
