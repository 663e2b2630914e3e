/*
 * One loopback listening socket has an acceptor thread, which starts a serving thread for each
 * connection; the mode chosen by the factory decides how each connection is served. Every
 * connection socket and thread is kept under the mutex, so the destructor can shut the sockets
 * down, which wakes blocked calls, then join all threads and close the descriptors last. What
 * clients send is appended to one shared buffer under the same mutex, so Received returns the
 * bytes of all connections in the order the serving threads recorded them.
 */
#include "probe_servers_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "loopback_listener_posix.h"

namespace testsupport {
namespace {

// Returns a connected blocking socket or -1; a failed socket() and a failed connect both give -1,
// and the descriptor is closed on failure.
int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) close(fd);
    return -1;
}

// These deleters let unique_ptr free the OpenSSL context and connection on every early return of
// the SilentTls case.
struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

}  // namespace

ProbeServer::ProbeServer(Mode mode) : mode_(mode) { listener_ = ListenOnLoopback(port_); }

std::unique_ptr<ProbeServer> ProbeServer::Relay(int upstreamPort) {
    std::unique_ptr<ProbeServer> server(new ProbeServer(Mode::Relay));
    server->upstreamPort_ = upstreamPort;
    // The settings are written before the thread starts, so it sees them; the raw pointer stays
    // valid because the destructor joins this thread first.
    server->acceptor_ = std::thread([s = server.get()] { s->Accept(); });
    return server;
}

std::unique_ptr<ProbeServer> ProbeServer::Trickle(int intervalMs) {
    std::unique_ptr<ProbeServer> server(new ProbeServer(Mode::Trickle));
    server->intervalMs_ = intervalMs;
    server->acceptor_ = std::thread([s = server.get()] { s->Accept(); });
    return server;
}

std::unique_ptr<ProbeServer> ProbeServer::SilentTls(const std::string& certificateFile,
                                                    const std::string& keyFile) {
    std::unique_ptr<ProbeServer> server(new ProbeServer(Mode::SilentTls));
    server->certificateFile_ = certificateFile;
    server->keyFile_ = keyFile;
    server->acceptor_ = std::thread([s = server.get()] { s->Accept(); });
    return server;
}

// Order matters: setting stopping_ and shutting down the listener make the blocked accept4 fail,
// so the acceptor returns, and once it is joined no more threads are added. Shutting down each
// connection wakes threads blocked in poll, recv or SSL_read. Descriptors are closed only after
// every join, so no thread can use a number the system has handed out again.
ProbeServer::~ProbeServer() {
    stopping_ = true;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const int fd : sockets_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& thread : threads_) thread.join();
    for (const int fd : sockets_) close(fd);
    if (listener_ >= 0) close(listener_);
}

std::string ProbeServer::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void ProbeServer::Record(const char* bytes, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(bytes, size);
}

void ProbeServer::Accept() {
    while (!stopping_) {
        // A failing accept4, as after the destructor's shutdown, ends the loop; connections_
        // counts each accepted connection, even one whose serving fails later.
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.push_back(fd);
        threads_.emplace_back([this, fd] { Serve(fd); });
    }
}

void ProbeServer::Serve(int fd) {
    char buffer[4096];
    switch (mode_) {
        case Mode::Relay: {
            const int upstream = ConnectLoopback(upstreamPort_);
            if (upstream < 0) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                sockets_.push_back(upstream);
            }
            // The 100 ms poll timeout rechecks stopping_ when neither side speaks; only bytes from
            // the client (side 0) are recorded, all bytes are forwarded to the other side, and a
            // closed or failed read on either side ends the relay.
            pollfd watched[2] = {{fd, POLLIN, 0}, {upstream, POLLIN, 0}};
            while (!stopping_ && poll(watched, 2, 100) >= 0) {
                for (int side = 0; side < 2; ++side) {
                    if ((watched[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                    const ssize_t n = recv(watched[side].fd, buffer, sizeof buffer, 0);
                    if (n <= 0) return;
                    if (side == 0) Record(buffer, static_cast<std::size_t>(n));
                    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE, which would
                    // end the whole test process.
                    send(watched[1 - side].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                }
            }
            return;
        }
        case Mode::Trickle: {
            // next starts at now, so the first byte goes out on the first pass; the 20 ms poll
            // bounds how late each byte is, e.g. with intervalMs 100 bytes leave at about 0, 100
            // and 200 ms while incoming data is recorded meanwhile.
            auto next = std::chrono::steady_clock::now();
            while (!stopping_) {
                pollfd watched{fd, POLLIN, 0};
                if (poll(&watched, 1, 20) > 0) {
                    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) return;
                    Record(buffer, static_cast<std::size_t>(n));
                }
                if (std::chrono::steady_clock::now() >= next) {
                    const char byte = 0x16;  // the start of a TLS record, never its end
                    if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
                    next += std::chrono::milliseconds(intervalMs_);
                }
            }
            return;
        }
        case Mode::SilentTls: {
            // Each connection builds its own context from the certificate chain and key; any
            // failure returns before the handshake.
            const std::unique_ptr<SSL_CTX, ContextDeleter> context(
                SSL_CTX_new(TLS_server_method()));
            if (!context ||
                SSL_CTX_use_certificate_chain_file(context.get(), certificateFile_.c_str()) != 1 ||
                SSL_CTX_use_PrivateKey_file(context.get(), keyFile_.c_str(), SSL_FILETYPE_PEM) !=
                    1) {
                return;
            }
            const std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(context.get()));
            SSL_set_fd(ssl.get(), fd);
            // After the handshake it only reads, recording decrypted bytes, and never writes; a
            // closed connection or an error ends it.
            if (SSL_accept(ssl.get()) != 1) return;
            for (;;) {
                const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
                if (n <= 0) return;
                Record(buffer, static_cast<std::size_t>(n));
            }
        }
    }
}

}  // namespace testsupport
