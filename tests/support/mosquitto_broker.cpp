/*
 * Runs a private mosquitto broker for one test in a temporary directory. Construction optionally
 * makes a CA and a server certificate and fills a password file through mosquitto_passwd. It then
 * writes a configuration with a plain listener and an optional TLS listener on loopback ports,
 * starts the broker as a child process and waits until every listener accepts. Launching is tried
 * up to three times with fresh ports. On destruction the broker is stopped, and after a test
 * failure or start error the directory is kept and its log printed.
 */
#include "support/mosquitto_broker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <sstream>
#include <thread>

namespace testsupport {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kLaunchAttempts = 3;  // a free port can be taken by someone else before we bind it

std::string MosquittoProgram() {
    // Debian installs the broker in /usr/sbin, which is not on every user's PATH.
    return access("/usr/sbin/mosquitto", X_OK) == 0 ? "/usr/sbin/mosquitto" : "mosquitto";
}

// An IPv4 loopback address with the port in network byte order.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binds port 0 and reports what the kernel chose. The port is free when this returns, which is
// as good as it gets without handing the socket itself to the broker.
int FreePort() {
    // Returns 0 on any failure, which the constructor treats as no port. The socket is closed
    // before returning, so the port is free for the broker but not reserved for it.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address = Loopback(0);
    int port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Matches do not overlap, because the search resumes after each one: "aa" occurs once in "aaa". An
// empty needle counts as 0.
std::size_t CountOccurrences(const std::string& text, const std::string& needle) {
    if (needle.empty()) return 0;
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// TLS 1.0 and 1.1 only; security level 0 lets the broker use them at all.
const char* kTls11OnlyConfig =
    "openssl_conf = init\n"
    "[init]\n"
    "ssl_conf = ssl\n"
    "[ssl]\n"
    "system_default = tls\n"
    "[tls]\n"
    "MinProtocol = TLSv1\n"
    "MaxProtocol = TLSv1.1\n"
    "CipherString = DEFAULT@SECLEVEL=0\n";

}  // namespace

// A blocking connect that succeeds only while something listens on the port. The socket is closed
// at once.
bool CanConnect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address = Loopback(port);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// A port the kernel has just handed out and released, so nothing listens there unless another
// process takes it in the meantime.
int ClosedPort() { return FreePort(); }

// Listens with a backlog of 16 but never accepts or reads, so clients can connect yet never get an
// answer. When any step fails, the socket is closed and fd_ and port_ are left untouched.
SilentListener::SilentListener() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
    port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    if (fd_ >= 0) close(fd_);
}

// Each failing step sets startError_ and returns with no broker started, so IsRunning() is then
// false.
MosquittoBroker::MosquittoBroker(BrokerOptions options)
    : options_(std::move(options)), directory_("mqttdrv-broker") {
    if (directory_.Path().empty()) {
        startError_ = "no temporary directory";
        return;
    }
    if (options_.tls && !GenerateCertificates()) {
        startError_ =
            "certificate generation failed: " + ReadWholeFile(directory_.File("tools.log"));
        return;
    }
    if (options_.requirePassword) {
        passwordFile_ = directory_.File("passwords");
        // The password file starts empty; each user is added to it by AddUser.
        WriteWholeFile(passwordFile_, "");
        for (const auto& [user, password] : options_.users) {
            if (!AddUser(user, password)) {
                startError_ = "mosquitto_passwd failed for " + user;
                return;
            }
        }
    }
    // Both ports are chosen anew on each attempt. An attempt is skipped when a port is 0 or the
    // TLS port equals the plain one, as neither could be written into a working configuration.
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
        port_ = FreePort();
        tlsPort_ = options_.tls ? FreePort() : 0;
        if (port_ == 0 || (options_.tls && (tlsPort_ == 0 || tlsPort_ == port_))) continue;
        if (!WriteConfig()) {
            startError_ = "cannot write the configuration";
            return;
        }
        // Clears any error left by an earlier attempt that failed.
        if (Launch()) {
            startError_.clear();
            return;
        }
    }
}

// The directory is kept on failure so its configuration, certificates and logs remain available
// for inspection.
MosquittoBroker::~MosquittoBroker() {
    Stop();
    if (::testing::Test::HasFailure() || !startError_.empty()) {
        directory_.Keep();
        std::cerr << "---- mosquitto log (" << directory_.Path() << ") ----\n"
                  << LogText() << "---- end of mosquitto log ----\n";
    }
}

bool MosquittoBroker::GenerateCertificates() {
    const std::string directory = directory_.Path();
    ca_ = std::make_unique<CertificateAuthority>(directory, "ca");
    if (!ca_->IsValid()) return false;
    caFile_ = ca_->CertificateFile();
    CertificateRequest server;
    server.commonName = "mqttdrv test broker";
    server.subjectAltNames = options_.serverNames;
    // kSelfSigned bypasses the CA. kExpired gives a certificate issued already out of date.
    server.expired = options_.serverCertificate == ServerCertificate::kExpired;
    // The tls11Only cipher list written by WriteConfig uses RSA key exchange, so that case needs
    // an RSA server key.
    server.rsa = options_.tls11Only;
    const CertificateFiles files = options_.serverCertificate == ServerCertificate::kSelfSigned
                                       ? MakeSelfSignedCertificate(directory, "server", server)
                                       : ca_->Issue(directory, "server", server);
    if (!files.IsValid()) return false;
    // tls11.cnf is written only for tls11Only; Launch passes it to the broker through
    // OPENSSL_CONF.
    return !options_.tls11Only || WriteWholeFile(directory_.File("tls11.cnf"), kTls11OnlyConfig);
}

bool MosquittoBroker::WriteConfig() {
    std::ostringstream config;
    // With per_listener_settings false, the password settings apply to both listeners. log_type
    // all makes the broker log the reload announcements and subscriptions that AddUser and
    // WaitForSubscription wait for.
    config << "per_listener_settings false\n"
           << "persistence false\n"
           << "log_dest file " << directory_.File("mosquitto.log") << "\n"
           << "log_type all\n"
           << "log_timestamp_format %H:%M:%S\n";
    // As root, mosquitto would switch to its own user and lose access to our 0700 directory.
    if (geteuid() == 0) config << "user root\n";
    if (options_.requirePassword) {
        config << "allow_anonymous false\n"
               << "password_file " << passwordFile_ << "\n";
    } else {
        config << "allow_anonymous true\n";
    }
    if (options_.unlimitedQueues) {
        config << "max_queued_messages 0\n"
               << "max_inflight_messages 0\n";
    }
    config << "listener " << port_ << " 127.0.0.1\n";
    if (options_.tls) {
        config << "listener " << tlsPort_ << " 127.0.0.1\n"
               << "cafile " << caFile_ << "\n"
               << "certfile " << directory_.File("server.crt") << "\n"
               << "keyfile " << directory_.File("server.key") << "\n";
        if (options_.requireClientCertificate) config << "require_certificate true\n";
        if (options_.tls11Only) {
            config << "tls_version tlsv1.1\n"
                   << "ciphers AES128-SHA:AES256-SHA\n";
        }
    }
    return WriteWholeFile(directory_.File("mosquitto.conf"), config.str());
}

// Uses port_ and tlsPort_ as already written into the configuration; Restart relies on this to
// reuse them.
bool MosquittoBroker::Launch() {
    std::vector<std::string> argv = {MosquittoProgram(), "-c", directory_.File("mosquitto.conf")};
    // env execs the broker in its own place: the process id stays the broker's.
    if (options_.tls11Only) {
        argv.insert(argv.begin(), {"env", "OPENSSL_CONF=" + directory_.File("tls11.cnf")});
    }
    // Output is appended to mosquitto.out, so a restart adds to the earlier run's output, and
    // LogText reads it along with mosquitto.log.
    if (!process_.Start(argv, directory_.File("mosquitto.out"))) {
        startError_ = "cannot start mosquitto";
        return false;
    }
    if (!WaitUntilAccepting()) {
        startError_ = "mosquitto did not accept connections";
        // The broker is stopped so that a retry on new ports does not leave it running.
        process_.Stop();
        return false;
    }
    return true;
}

bool MosquittoBroker::WaitUntilAccepting() {
    // Up to 200 tries 25 ms apart; a broker that exits (port taken, bad configuration) ends it.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Running() reaps a broker that has exited, such as one whose port was taken, so the wait
        // ends early instead of using all 200 tries (5 seconds).
        if (!process_.Running()) return false;
        if (CanConnect(port_) && (tlsPort_ == 0 || CanConnect(tlsPort_))) return true;
        std::this_thread::sleep_for(milliseconds(25));
    }
    return false;
}

bool MosquittoBroker::IsRunning() { return process_.Running(); }

// Only the port is set; the other endpoint fields keep their defaults.
BrokerEndpoint MosquittoBroker::Endpoint() const {
    BrokerEndpoint endpoint;
    endpoint.port = port_;
    return endpoint;
}

BrokerEndpoint MosquittoBroker::TlsEndpoint() const {
    BrokerEndpoint endpoint;
    endpoint.port = tlsPort_;
    endpoint.caFile = caFile_;
    return endpoint;
}

std::string MosquittoBroker::Station() const { return "127.0.0.1:" + std::to_string(port_); }

std::string MosquittoBroker::TlsStation() const {
    return "ssl://127.0.0.1:" + std::to_string(tlsPort_);
}

// mosquitto_passwd -b writes the user and password into the file. A running broker then gets
// SIGHUP to reload it; before launch the broker reads the file at startup, so true is returned
// without a reload.
bool MosquittoBroker::AddUser(const std::string& user, const std::string& password) {
    if (passwordFile_.empty()) return false;
    if (RunProgram({"mosquitto_passwd", "-b", passwordFile_, user, password},
                   directory_.File("tools.log"), seconds(30)) != 0) {
        return false;
    }
    if (!process_.Running()) return true;
    // The broker announces the reload before doing it, on the thread that also serves clients, so
    // any connection made after the announcement meets the new file.
    const std::string announcement = "Reloading config.";
    // Announcements already in the log are counted before signalling, so an earlier reload cannot
    // satisfy the wait.
    const std::size_t before = CountOccurrences(LogText(), announcement);
    kill(process_.Pid(), SIGHUP);
    return WaitForLog(announcement, seconds(10), before + 1);
}

void MosquittoBroker::Stop() { process_.Stop(); }

// SIGKILL gives the broker no chance for an orderly shutdown. Stop() sends SIGTERM and still falls
// back to SIGKILL after 5 seconds.
void MosquittoBroker::Kill() { process_.Stop(SIGKILL); }

bool MosquittoBroker::Restart() {
    Stop();
    // The same ports: mosquitto sets SO_REUSEADDR, so connections of the previous run in
    // TIME_WAIT do not block the new listener.
    return Launch();
}

// The broker's own console output comes first, then its log file.
std::string MosquittoBroker::LogText() const {
    return ReadWholeFile(directory_.File("mosquitto.out")) +
           ReadWholeFile(directory_.File("mosquitto.log"));
}

bool MosquittoBroker::WaitForLog(const std::string& text, std::chrono::milliseconds timeout,
                                 std::size_t occurrences) const {
    // The whole log is reread and recounted on each poll.
    return PollUntil([&] { return CountOccurrences(LogText(), text) >= occurrences; }, timeout);
}

// occurrences lets a test wait for a later subscription to a filter that was already subscribed
// once.
bool WaitForSubscription(const MosquittoBroker& broker, const std::string& filter,
                         std::size_t occurrences) {
    // mosquitto logs each filter of a SUBSCRIBE on a line of its own: a tab, the filter, its QoS.
    return broker.WaitForLog("\t" + filter + " (QoS", std::chrono::seconds(10), occurrences);
}

}  // namespace testsupport
