#include "platform/tls_probe.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>

#include "platform/address_walk.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/socket_wait.h"

namespace mqttdrv::platform {
namespace {

struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// The first address of the host that takes a TCP connection, as a connected non-blocking socket.
std::unique_ptr<FileDescriptor> ConnectTcp(const std::string& host, int port,
                                           const Deadline& deadline) {
    std::unique_ptr<FileDescriptor> connected;
    FirstReachableAddress(host, port, [&](const addrinfo& address) {
        auto socket = std::make_unique<FileDescriptor>(
            ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
        TcpProbe probe;
        probe.reach = ConnectNonBlocking(*socket, address, deadline);
        if (probe.reach == TcpReach::Reachable) connected = std::move(socket);
        return probe;
    });
    return connected;
}

void TakeErrors(std::vector<std::string>& lines) {
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        lines.emplace_back(text);
    }
}

enum class Step { Done, Failed, OutOfTime };

// Repeats a non-blocking OpenSSL call until it is done, fails, or the deadline comes.
template <typename Call>
Step Drive(SSL* ssl, int fd, const Deadline& deadline, Call&& call, int& result) {
    for (;;) {
        result = call();
        if (result > 0) return Step::Done;
        const int error = SSL_get_error(ssl, result);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ) events = POLLIN;
        if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
        if (events == 0) return Step::Failed;
        if (!WaitForSocket(fd, events, deadline)) return Step::OutOfTime;
    }
}

// Up to 16 bytes the peer sends before `until`; alerts land in OpenSSL's error queue.
Step ReadSome(SSL* ssl, int fd, const Deadline& until, std::string& answer) {
    char buffer[16];
    int n = 0;
    const Step step = Drive(
        ssl, fd, until, [&] { return SSL_read(ssl, buffer, sizeof buffer); }, n);
    if (step == Step::Done) answer.assign(buffer, static_cast<std::size_t>(n));
    return step;
}

bool NamesHost(X509* certificate, const std::string& host) {
    if (certificate == nullptr) return false;
    return X509_check_host(certificate, host.c_str(), host.size(), 0, nullptr) == 1 ||
           X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
}

bool Configure(SSL_CTX* context, const TlsProbeRequest& request) {
    if (request.anyVersion) {
        // Only the version the broker agrees to is of interest, not its certificate.
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
        return SSL_CTX_set_cipher_list(context, "ALL:@SECLEVEL=0") == 1;
    }
    SSL_CTX_set_verify(context, request.verifyPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    return (!request.verifyPeer ||
            SSL_CTX_load_verify_locations(context, request.trustFile.c_str(), nullptr) == 1) &&
           (request.cipherList.empty() ||
            SSL_CTX_set_cipher_list(context, request.cipherList.c_str()) == 1) &&
           (request.clientCertificate.empty() ||
            (SSL_CTX_use_certificate_chain_file(context, request.clientCertificate.c_str()) == 1 &&
             SSL_CTX_use_PrivateKey_file(context, request.clientKey.c_str(), SSL_FILETYPE_PEM) ==
                 1));
}

}  // namespace

bool TlsProbeAvailable() { return true; }

TlsProbe ProbeTls(const TlsProbeRequest& request, const Deadline& deadline) {
    TlsProbe probe;
    ERR_clear_error();
    const std::unique_ptr<SSL_CTX, ContextDeleter> context(SSL_CTX_new(TLS_client_method()));
    if (!context) return probe;
    if (!Configure(context.get(), request)) {
        TakeErrors(probe.errors);
        probe.ran = true;
        probe.finished = true;
        return probe;
    }
    const std::unique_ptr<FileDescriptor> socket = ConnectTcp(request.host, request.port, deadline);
    if (!socket) {
        probe.finished = !deadline.Expired();
        return probe;
    }
    const std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(context.get()));
    if (!ssl) return probe;
    probe.ran = true;
    const int fd = socket->Get();
    SSL_set_fd(ssl.get(), fd);
    SSL_set_tlsext_host_name(ssl.get(), request.host.c_str());
    int result = 0;
    const Step handshake = Drive(
        ssl.get(), fd, deadline, [&] { return SSL_connect(ssl.get()); }, result);
    if (handshake == Step::OutOfTime) return probe;
    probe.finished = true;
    if (handshake == Step::Failed) {
        const long verify = SSL_get_verify_result(ssl.get());
        if (verify != X509_V_OK) probe.verifyError = X509_verify_cert_error_string(verify);
        TakeErrors(probe.errors);
        return probe;
    }
    probe.handshakeDone = true;
    probe.protocol = SSL_get_version(ssl.get());
    X509* peer = SSL_get1_peer_certificate(ssl.get());
    probe.certificateNamesHost = NamesHost(peer, request.host);
    X509_free(peer);
    // Nothing goes to a server that failed a check, nor over an obsolete version.
    if (request.greeting.empty() || request.anyVersion ||
        (request.verifyHostName && !probe.certificateNamesHost)) {
        TakeErrors(probe.errors);
        return probe;
    }
    // An alert after the handshake (a TLS 1.3 broker refusing the client's certificate, or
    // missing one) comes with the first read: a short one before the greeting, since the broker
    // may close right after its alert, and one for the answer to the greeting. (A write to a
    // closed connection raises no SIGPIPE: the client library, which made a client before any
    // probe runs, ignores that signal process-wide.)
    constexpr uint32_t kAlertWaitMs = 300;
    std::string answer;
    const Step early = ReadSome(ssl.get(), fd, deadline.CappedAt(kAlertWaitMs), answer);
    if (early == Step::OutOfTime && ERR_peek_error() == 0 && !deadline.Expired()) {
        int written = 0;
        const Step sent = Drive(
            ssl.get(), fd, deadline,
            [&] {
                return SSL_write(ssl.get(), request.greeting.data(),
                                 static_cast<int>(request.greeting.size()));
            },
            written);
        if (sent == Step::Done && ReadSome(ssl.get(), fd, deadline, answer) == Step::OutOfTime) {
            probe.greetingUnanswered = true;
        }
    }
    probe.answer = answer;
    TakeErrors(probe.errors);
    return probe;
}

}  // namespace mqttdrv::platform
