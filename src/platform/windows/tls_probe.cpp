#include "platform/tls_probe.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/module_location.h"
// The socket headers before the address walk that uses them.
// clang-format off
#include "platform/windows/socket_wait.h"
#include "platform/address_walk.h"
// clang-format on

// The OpenSSL DLLs that came with the client library, beside the driver, loaded when a probe is
// first wanted: the driver carries no OpenSSL of its own, and a Windows system has none. Only
// file names and sockets cross into them (no FILE*), so no "applink" is needed.
namespace mqttdrv::platform {
namespace {

// OpenSSL's objects, opaque here.
struct SSL_CTX;
struct SSL;
struct SSL_METHOD;
struct X509;

// OpenSSL 3's values of the constants used (its ABI: they never change within a major version).
constexpr int kVerifyNone = 0;
constexpr int kVerifyPeer = 1;
constexpr int kFileTypePem = 1;
constexpr int kErrorWantRead = 2;
constexpr int kErrorWantWrite = 3;
constexpr int kCtrlSetMinProtoVersion = 123;
constexpr int kCtrlSetTlsExtHostName = 55;
constexpr long kNameTypeHostName = 0;
constexpr long kTls1Version = 0x0301;
constexpr long kVerifyOk = 0;

#define MQTTDRV_LIBSSL_FUNCTIONS(X)                                           \
    X(TLS_client_method, const SSL_METHOD*())                                 \
    X(SSL_CTX_new, SSL_CTX*(const SSL_METHOD*))                               \
    X(SSL_CTX_free, void(SSL_CTX*))                                           \
    X(SSL_CTX_set_verify, void(SSL_CTX*, int, void*))                         \
    X(SSL_CTX_ctrl, long(SSL_CTX*, int, long, void*))                         \
    X(SSL_CTX_set_cipher_list, int(SSL_CTX*, const char*))                    \
    X(SSL_CTX_load_verify_locations, int(SSL_CTX*, const char*, const char*)) \
    X(SSL_CTX_use_certificate_chain_file, int(SSL_CTX*, const char*))         \
    X(SSL_CTX_use_PrivateKey_file, int(SSL_CTX*, const char*, int))           \
    X(SSL_new, SSL*(SSL_CTX*))                                                \
    X(SSL_free, void(SSL*))                                                   \
    X(SSL_set_fd, int(SSL*, int))                                             \
    X(SSL_ctrl, long(SSL*, int, long, void*))                                 \
    X(SSL_connect, int(SSL*))                                                 \
    X(SSL_get_error, int(const SSL*, int))                                    \
    X(SSL_get_verify_result, long(const SSL*))                                \
    X(SSL_get_version, const char*(const SSL*))                               \
    X(SSL_get1_peer_certificate, X509*(const SSL*))                           \
    X(SSL_read, int(SSL*, void*, int))                                        \
    X(SSL_write, int(SSL*, const void*, int))

#define MQTTDRV_LIBCRYPTO_FUNCTIONS(X)                                        \
    X(ERR_get_error, unsigned long())                                         \
    X(ERR_peek_error, unsigned long())                                        \
    X(ERR_clear_error, void())                                                \
    X(ERR_error_string_n, void(unsigned long, char*, size_t))                 \
    X(X509_verify_cert_error_string, const char*(long))                       \
    X(X509_check_host, int(X509*, const char*, size_t, unsigned int, char**)) \
    X(X509_check_ip_asc, int(X509*, const char*, unsigned int))               \
    X(X509_free, void(X509*))

struct OpenSsl {
#define MQTTDRV_OPENSSL_SLOT(name, type) std::add_pointer_t<type> name = nullptr;
    MQTTDRV_LIBSSL_FUNCTIONS(MQTTDRV_OPENSSL_SLOT)
    MQTTDRV_LIBCRYPTO_FUNCTIONS(MQTTDRV_OPENSSL_SLOT)
#undef MQTTDRV_OPENSSL_SLOT
    bool complete = false;

    static OpenSsl Load() {
        OpenSsl api;
        const std::u16string folder = ThisModuleFolder();
        if (folder.empty()) return api;
        // libssl needs libcrypto: loaded by full path first, it is found already loaded.
        void* crypto = OpenDynamicLibraryAt(folder + u"libcrypto-3.dll");
        void* ssl = crypto != nullptr ? OpenDynamicLibraryAt(folder + u"libssl-3.dll") : nullptr;
        if (ssl == nullptr) return api;
        bool complete = true;
#define MQTTDRV_OPENSSL_BIND(module)                                      \
    [&](auto& slot, const char* name) {                                   \
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>( \
            FindLibrarySymbol(module, name));                             \
        complete = complete && slot != nullptr;                           \
    }
        const auto fromSsl = MQTTDRV_OPENSSL_BIND(ssl);
        const auto fromCrypto = MQTTDRV_OPENSSL_BIND(crypto);
#undef MQTTDRV_OPENSSL_BIND
#define MQTTDRV_OPENSSL_SSL(name, type) fromSsl(api.name, #name);
#define MQTTDRV_OPENSSL_CRYPTO(name, type) fromCrypto(api.name, #name);
        MQTTDRV_LIBSSL_FUNCTIONS(MQTTDRV_OPENSSL_SSL)
        MQTTDRV_LIBCRYPTO_FUNCTIONS(MQTTDRV_OPENSSL_CRYPTO)
#undef MQTTDRV_OPENSSL_SSL
#undef MQTTDRV_OPENSSL_CRYPTO
        api.complete = complete;
        return api;
    }
};

// Loaded once, on the first probe (never while the loader lock is held), and kept: the DLLs stay
// mapped for the life of the process, as the client library that uses them does.
const OpenSsl& Library() {
    static const OpenSsl library = OpenSsl::Load();
    return library;
}

std::unique_ptr<Socket> ConnectTcp(const std::string& host, int port, const Deadline& deadline) {
    std::unique_ptr<Socket> connected;
    FirstReachableAddress(host, port, [&](const addrinfo& address) {
        auto socket = std::make_unique<Socket>(
            ::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
        TcpProbe probe;
        probe.reach = ConnectNonBlocking(*socket, address, deadline);
        if (probe.reach == TcpReach::Reachable) connected = std::move(socket);
        return probe;
    });
    return connected;
}

void TakeErrors(const OpenSsl& api, std::vector<std::string>& lines) {
    while (const unsigned long code = api.ERR_get_error()) {
        char text[256];
        api.ERR_error_string_n(code, text, sizeof text);
        lines.emplace_back(text);
    }
}

enum class Step { Done, Failed, OutOfTime };

// Repeats a non-blocking OpenSSL call until it is done, fails, or the deadline comes.
template <typename Call>
Step Drive(const OpenSsl& api, SSL* ssl, SOCKET socket, const Deadline& deadline, Call&& call,
           int& result) {
    for (;;) {
        result = call();
        if (result > 0) return Step::Done;
        const int error = api.SSL_get_error(ssl, result);
        if (error != kErrorWantRead && error != kErrorWantWrite) return Step::Failed;
        const SocketEvent event =
            error == kErrorWantRead ? SocketEvent::Readable : SocketEvent::Writable;
        if (!WaitForSocket(socket, event, deadline)) return Step::OutOfTime;
    }
}

// Up to 16 bytes the peer sends before `until`; alerts land in OpenSSL's error queue.
Step ReadSome(const OpenSsl& api, SSL* ssl, SOCKET socket, const Deadline& until,
              std::string& answer) {
    char buffer[16];
    int n = 0;
    const Step step = Drive(
        api, ssl, socket, until, [&] { return api.SSL_read(ssl, buffer, sizeof buffer); }, n);
    if (step == Step::Done) answer.assign(buffer, static_cast<std::size_t>(n));
    return step;
}

bool NamesHost(const OpenSsl& api, X509* certificate, const std::string& host) {
    if (certificate == nullptr) return false;
    return api.X509_check_host(certificate, host.c_str(), host.size(), 0, nullptr) == 1 ||
           api.X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
}

bool Configure(const OpenSsl& api, SSL_CTX* context, const TlsProbeRequest& request) {
    if (request.anyVersion) {
        // Only the version the broker agrees to is of interest, not its certificate.
        api.SSL_CTX_set_verify(context, kVerifyNone, nullptr);
        api.SSL_CTX_ctrl(context, kCtrlSetMinProtoVersion, kTls1Version, nullptr);
        return api.SSL_CTX_set_cipher_list(context, "ALL:@SECLEVEL=0") == 1;
    }
    api.SSL_CTX_set_verify(context, request.verifyPeer ? kVerifyPeer : kVerifyNone, nullptr);
    return (!request.verifyPeer ||
            api.SSL_CTX_load_verify_locations(context, request.trustFile.c_str(), nullptr) == 1) &&
           (request.cipherList.empty() ||
            api.SSL_CTX_set_cipher_list(context, request.cipherList.c_str()) == 1) &&
           (request.clientCertificate.empty() ||
            (api.SSL_CTX_use_certificate_chain_file(context, request.clientCertificate.c_str()) ==
                 1 &&
             api.SSL_CTX_use_PrivateKey_file(context, request.clientKey.c_str(), kFileTypePem) ==
                 1));
}

}  // namespace

bool TlsProbeAvailable() { return Library().complete; }

TlsProbe ProbeTls(const TlsProbeRequest& request, const Deadline& deadline) {
    TlsProbe probe;
    const OpenSsl& api = Library();
    if (!api.complete) return probe;
    const SocketsStarted sockets;
    if (!sockets.Started()) return probe;
    api.ERR_clear_error();
    const auto freeContext = [&api](SSL_CTX* context) { api.SSL_CTX_free(context); };
    const std::unique_ptr<SSL_CTX, decltype(freeContext)> context(
        api.SSL_CTX_new(api.TLS_client_method()), freeContext);
    if (!context) return probe;
    if (!Configure(api, context.get(), request)) {
        TakeErrors(api, probe.errors);
        probe.ran = true;
        probe.finished = true;
        return probe;
    }
    const std::unique_ptr<Socket> socket = ConnectTcp(request.host, request.port, deadline);
    if (!socket) {
        probe.finished = !deadline.Expired();
        return probe;
    }
    const auto freeSsl = [&api](SSL* ssl) { api.SSL_free(ssl); };
    const std::unique_ptr<SSL, decltype(freeSsl)> ssl(api.SSL_new(context.get()), freeSsl);
    if (!ssl) return probe;
    probe.ran = true;
    const SOCKET handle = socket->Handle();
    // OpenSSL takes a Winsock handle as its int "fd".
    api.SSL_set_fd(ssl.get(), static_cast<int>(handle));
    api.SSL_ctrl(ssl.get(), kCtrlSetTlsExtHostName, kNameTypeHostName,
                 const_cast<char*>(request.host.c_str()));
    int result = 0;
    const Step handshake = Drive(
        api, ssl.get(), handle, deadline, [&] { return api.SSL_connect(ssl.get()); }, result);
    if (handshake == Step::OutOfTime) return probe;
    probe.finished = true;
    if (handshake == Step::Failed) {
        const long verify = api.SSL_get_verify_result(ssl.get());
        if (verify != kVerifyOk) probe.verifyError = api.X509_verify_cert_error_string(verify);
        TakeErrors(api, probe.errors);
        return probe;
    }
    probe.handshakeDone = true;
    probe.protocol = api.SSL_get_version(ssl.get());
    X509* peer = api.SSL_get1_peer_certificate(ssl.get());
    probe.certificateNamesHost = NamesHost(api, peer, request.host);
    if (peer != nullptr) api.X509_free(peer);
    // Nothing goes to a server that failed a check, nor over an obsolete version.
    if (request.greeting.empty() || request.anyVersion ||
        (request.verifyHostName && !probe.certificateNamesHost)) {
        TakeErrors(api, probe.errors);
        return probe;
    }
    // An alert after the handshake (a TLS 1.3 broker refusing the client's certificate, or
    // missing one) comes with the first read: a short one before the greeting, since the broker
    // may close right after its alert, and one for the answer to the greeting.
    constexpr uint32_t kAlertWaitMs = 300;
    std::string answer;
    const Step early = ReadSome(api, ssl.get(), handle, deadline.CappedAt(kAlertWaitMs), answer);
    if (early == Step::OutOfTime && api.ERR_peek_error() == 0 && !deadline.Expired()) {
        int written = 0;
        const Step sent = Drive(
            api, ssl.get(), handle, deadline,
            [&] {
                return api.SSL_write(ssl.get(), request.greeting.data(),
                                     static_cast<int>(request.greeting.size()));
            },
            written);
        if (sent == Step::Done &&
            ReadSome(api, ssl.get(), handle, deadline, answer) == Step::OutOfTime) {
            probe.greetingUnanswered = true;
        }
    }
    probe.answer = answer;
    TakeErrors(api, probe.errors);
    return probe;
}

}  // namespace mqttdrv::platform
