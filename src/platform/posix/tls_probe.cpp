#include "platform/tls_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

#include "platform/posix/file_descriptor.h"

namespace mqttdrv::platform {
namespace {

struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

int ConnectTcp(const std::string& host, int port, uint32_t timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        FileDescriptor guard(fd);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        if (connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            pollfd watched{fd, POLLOUT, 0};
            int error = 1;
            socklen_t length = sizeof error;
            if (poll(&watched, 1, static_cast<int>(timeoutMs)) <= 0 ||
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                continue;
            }
        }
        // Blocking from here on, each read and write bounded by the time limit.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        timeval limit{static_cast<time_t>(timeoutMs / 1000),
                      static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        return fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    return -1;
}

void TakeErrors(std::vector<std::string>& lines) {
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        lines.emplace_back(text);
    }
}

// Up to 16 bytes the peer sends within the time limit; alerts land in OpenSSL's error queue.
std::string ReadSome(SSL* ssl, int fd, uint32_t timeoutMs) {
    timeval limit{static_cast<time_t>(timeoutMs / 1000),
                  static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char answer[16];
    const int n = SSL_read(ssl, answer, sizeof answer);
    return n > 0 ? std::string(answer, static_cast<std::size_t>(n)) : std::string();
}

bool NamesHost(X509* certificate, const std::string& host) {
    if (certificate == nullptr) return false;
    return X509_check_host(certificate, host.c_str(), host.size(), 0, nullptr) == 1 ||
           X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
}

}  // namespace

bool TlsProbeAvailable() { return true; }

TlsProbe ProbeTls(const TlsProbeRequest& request) {
    TlsProbe probe;
    ERR_clear_error();
    const std::unique_ptr<SSL_CTX, ContextDeleter> context(SSL_CTX_new(TLS_client_method()));
    if (!context) return probe;
    SSL_CTX_set_verify(context.get(), request.verifyPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE,
                       nullptr);
    if ((request.verifyPeer &&
         SSL_CTX_load_verify_locations(context.get(), request.trustFile.c_str(), nullptr) != 1) ||
        (!request.cipherList.empty() &&
         SSL_CTX_set_cipher_list(context.get(), request.cipherList.c_str()) != 1) ||
        (!request.clientCertificate.empty() &&
         (SSL_CTX_use_certificate_chain_file(context.get(), request.clientCertificate.c_str()) !=
              1 ||
          SSL_CTX_use_PrivateKey_file(context.get(), request.clientKey.c_str(), SSL_FILETYPE_PEM) !=
              1))) {
        TakeErrors(probe.errors);
        probe.ran = true;
        return probe;
    }
    const int fd = ConnectTcp(request.host, request.port, request.timeoutMs);
    if (fd < 0) return probe;
    const FileDescriptor socket(fd);
    const std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(context.get()));
    if (!ssl) return probe;
    probe.ran = true;
    SSL_set_fd(ssl.get(), socket.Get());
    SSL_set_tlsext_host_name(ssl.get(), request.host.c_str());
    if (SSL_connect(ssl.get()) != 1) {
        const long verify = SSL_get_verify_result(ssl.get());
        if (verify != X509_V_OK) probe.verifyError = X509_verify_cert_error_string(verify);
        TakeErrors(probe.errors);
        return probe;
    }
    probe.handshakeDone = true;
    X509* peer = SSL_get1_peer_certificate(ssl.get());
    probe.certificateNamesHost = NamesHost(peer, request.host);
    X509_free(peer);
    // An alert after the handshake (a TLS 1.3 broker refusing the client's certificate, or
    // missing one) comes with the first read: a short one before the greeting, since the broker
    // may close right after its alert, and one for the answer to the greeting. (A write to a
    // closed connection raises no SIGPIPE: the client library, which made a client before any
    // probe runs, ignores that signal process-wide.)
    constexpr uint32_t kAlertWaitMs = 300;
    if (!request.greeting.empty()) {
        std::string early =
            ReadSome(ssl.get(), socket.Get(), std::min(kAlertWaitMs, request.timeoutMs));
        if (early.empty() && ERR_peek_error() == 0) {
            SSL_write(ssl.get(), request.greeting.data(),
                      static_cast<int>(request.greeting.size()));
            early = ReadSome(ssl.get(), socket.Get(), request.timeoutMs);
        }
        probe.answer = early;
    }
    TakeErrors(probe.errors);
    return probe;
}

}  // namespace mqttdrv::platform
