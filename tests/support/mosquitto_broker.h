// A real mosquitto broker for one test: its own loopback port, configuration, certificates,
// password file and log in a temporary directory of its own, so tests can run side by side.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/tls_certificates.h"

namespace testsupport {

enum class ServerCertificate {
    kFromCa,      // signed by the broker's CA (CaFile())
    kExpired,     // signed by the broker's CA, expired in 2020
    kSelfSigned,  // its own issuer, not a CA
};

struct BrokerOptions {
    // A second listener speaking TLS on TlsPort(), with a CA and a server certificate generated
    // into the broker's directory.
    bool tls = false;
    // The server certificate's subject alternative names, in openssl's syntax.
    std::string serverNames = "IP:127.0.0.1, DNS:localhost";
    ServerCertificate serverCertificate = ServerCertificate::kFromCa;
    // TLS clients must present a certificate signed by the broker's CA.
    bool requireClientCertificate = false;
    // The TLS listener offers TLS 1.0 and 1.1 only, through an OpenSSL configuration file in the
    // broker's environment (mosquitto alone cannot go below its library's default minimum). Its
    // RSA certificate and static RSA key exchange need no SHA-1 handshake signature, so a client
    // at security level 1 (the MQTT client library's) still gets through unless it asks for more.
    bool tls11Only = false;
    // Refuse anonymous clients; only the users of the password file may connect.
    bool requirePassword = false;
    std::vector<std::pair<std::string, std::string>> users;  // (user, password)
    // No limits on queued and in-flight messages (mosquitto drops QoS 1 messages for slow
    // subscribers otherwise, which would make throughput measurements meaningless).
    bool unlimitedQueues = false;
};

// Where and how a client reaches a broker.
struct BrokerEndpoint {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string caFile;    // non-empty: TLS, trusting this CA
    std::string certFile;  // TLS client certificate and its key (both or none)
    std::string keyFile;
    bool checkHostName = true;  // TLS: the certificate must name `host`
    std::string user;           // non-empty: log in with user and password
    std::string password;
};

class MosquittoBroker {
  public:
    // Starts the broker and waits until it accepts connections; check IsRunning().
    explicit MosquittoBroker(BrokerOptions options = {});
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;
    // Stops the broker; prints its log and keeps its directory when the test has failed.
    ~MosquittoBroker();

    bool IsRunning();
    pid_t Pid() const { return process_.Pid(); }
    int Port() const { return port_; }                     // plain MQTT
    int TlsPort() const { return tlsPort_; }               // 0 without the TLS option
    const std::string& CaFile() const { return caFile_; }  // empty without the TLS option
    // The certificate the TLS listener presents (with the TLS option).
    std::string ServerCertificateFile() const { return directory_.File("server.crt"); }
    // The broker's CA, which also signs the client certificates it accepts; null without TLS.
    const CertificateAuthority* Ca() const { return ca_.get(); }
    const std::string& Directory() const { return directory_.Path(); }

    BrokerEndpoint Endpoint() const;     // plain listener, anonymous
    BrokerEndpoint TlsEndpoint() const;  // TLS listener with the CA, anonymous
    std::string Station() const;         // "127.0.0.1:<port>"
    std::string TlsStation() const;      // "ssl://127.0.0.1:<tls port>"

    // Adds or replaces a user of the password file; a running broker reloads the file before
    // this returns true.
    bool AddUser(const std::string& user, const std::string& password);

    // Stops the broker (clients see their connection drop); Restart brings it back on the same
    // ports and waits until it accepts connections again.
    void Stop();
    bool Restart();
    // Ends the broker with SIGKILL: no clean shutdown, connections just vanish.
    void Kill();

    std::string LogText() const;  // the broker's log, and its own output (start-up errors)
    // Polls the log until it holds `text` at least `occurrences` times.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout,
                    std::size_t occurrences = 1) const;
    const std::string& StartError() const { return startError_; }

  private:
    bool WriteConfig();
    bool GenerateCertificates();
    bool Launch();
    bool WaitUntilAccepting();

    BrokerOptions options_;
    TempDirectory directory_;
    ChildProcess process_;
    int port_ = 0;
    int tlsPort_ = 0;
    std::unique_ptr<CertificateAuthority> ca_;
    std::string caFile_;
    std::string passwordFile_;
    std::string startError_;
};

// A loopback port on which nothing listens: connecting is refused at once.
int ClosedPort();

// A loopback listener that completes TCP connections but never sends a byte: a broker that
// never answers the MQTT CONNECT. The kernel accepts connections into the backlog, which is all
// a client sees of an accept.
class SilentListener {
  public:
    SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    ~SilentListener();

    bool IsListening() const { return fd_ >= 0; }
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// True when a TCP connection to 127.0.0.1:port succeeds.
bool CanConnect(int port);

// Polls the broker's log until it has received `occurrences` subscriptions of `filter`: a message
// published before that would not reach the driver.
bool WaitForSubscription(const MosquittoBroker& broker, const std::string& filter,
                         std::size_t occurrences = 1);

}  // namespace testsupport
