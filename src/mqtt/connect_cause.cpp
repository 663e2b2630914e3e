#include "mqtt/connect_cause.h"

#include <algorithm>
#include <cctype>

#include "platform/files.h"

namespace mqttdrv {
namespace {

constexpr const char* kPemCertificate = "-----BEGIN CERTIFICATE-----";
constexpr const char* kPemTrustedCertificate = "-----BEGIN TRUSTED CERTIFICATE-----";
constexpr std::size_t kMaxCertificateFileBytes = 4u * 1024u * 1024u;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool AnyLineHas(const std::vector<std::string>& lines, std::initializer_list<const char*> parts) {
    for (const std::string& line : lines) {
        const std::string lower = Lower(line);
        for (const char* part : parts) {
            if (lower.find(part) != std::string::npos) return true;
        }
    }
    return false;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool AnswersMqtt(const std::string& answer) {
    return !answer.empty() && static_cast<unsigned char>(answer[0]) == 0x20;  // CONNACK
}

bool AnswersTls(const std::string& answer) {
    // A TLS record: alert or handshake.
    return !answer.empty() && (answer[0] == 0x15 || answer[0] == 0x16);
}

std::string ConnackCause(int code) {
    switch (code) {
        case 1:
            return "refused the connection: unacceptable protocol version; check that the broker "
                   "accepts MQTT 3.1.1 or 3.1";
        case 2:
            return "refused the client identifier; check that the client identifier (Str1, or the "
                   "machine's name when empty) is unique and allowed by the broker";
        case 3:
            return "refused the connection: server unavailable; check the broker's own log";
        case 4:
            return "refused the user name or password; check the credentials stored for this "
                   "station (mqtt_credentials) and the broker's password file";
        case 5:
            return "refused the connection: not authorised (an incorrect user name or password, or "
                   "a "
                   "client the broker does not admit); check the credentials stored for this "
                   "station (mqtt_credentials) and the broker's users and access rules";
        default:
            return "refused the connection with code " + std::to_string(code) +
                   "; check the broker's own log";
    }
}

std::string ReachCause(platform::TcpReach reach, const BrokerAddress& address, uint32_t timeoutMs) {
    const std::string port = std::to_string(address.port);
    switch (reach) {
        case platform::TcpReach::NameNotFound:
            return "host name not found: " + Quoted(address.host) +
                   "; check the host name in the station";
        case platform::TcpReach::Refused:
            return "connection refused by the host: nothing listens on port " + port +
                   "; check the port in the station and that the broker is running";
        case platform::TcpReach::NoAnswer:
            return "no answer from " + address.host + " on port " + port + " within " +
                   std::to_string(timeoutMs) +
                   " ms; check that the host is up and no firewall drops the connection";
        case platform::TcpReach::Reachable:
            break;
    }
    return "";
}

std::string NameMismatchCause(const BrokerAddress& address) {
    return "the broker's certificate does not name " + Quoted(address.host) +
           "; put that host name (or IP address) into the certificate's subject alternative "
           "names, or set \"verify_host_name\": \"false\" in the station's certificates entry";
}

std::string TlsCause(const ConnectAttempt& attempt, const BrokerAddress& address) {
    std::vector<std::string> lines = attempt.failure->tlsErrors;
    const platform::TlsProbe& probe = attempt.tlsProbe;
    lines.insert(lines.end(), probe.errors.begin(), probe.errors.end());
    if (!probe.verifyError.empty()) lines.push_back(probe.verifyError);
    const std::string trust = Quoted(attempt.trustFile);
    if (!attempt.trustFileProblem.empty()) {
        return "the CA file " + trust + " " + attempt.trustFileProblem +
               "; check ca_file_path (PEM certificates, relative to AppPath)";
    }
    if (attempt.olderTlsWouldConnect) {
        return "the broker offers no TLS version or cipher this connection allows (the entry's "
               "tls_version minimum is TLS 1.2, the broker offers only older ones); update the "
               "broker's TLS settings";
    }
    if (AnyLineHas(lines, {"certificate has expired"})) {
        return "the broker's certificate has expired (or this machine's clock is wrong); renew "
               "the broker's certificate";
    }
    if (AnyLineHas(lines, {"certificate is not yet valid"})) {
        return "the broker's certificate is not valid yet; check this machine's clock";
    }
    // A chain ending in a root the CA file does not hold says "self-signed certificate in
    // certificate chain": that is the CA file's fault, not a self-signed broker.
    if (AnyLineHas(lines, {"in certificate chain", "unable to get local issuer",
                           "unable to get issuer"})) {
        return "the broker's certificate is not trusted by the CA file " + trust +
               "; check that ca_file_path names the CA that signed the broker's certificate";
    }
    if (AnyLineHas(lines, {"self-signed certificate", "self signed certificate"})) {
        return "the broker's certificate is self-signed and not trusted by " + trust +
               "; list it in the station's certificates entry with \"is_self_signed\": \"true\", "
               "or have it signed by the CA of ca_file_path";
    }
    if (AnyLineHas(lines, {"certificate verify failed", "unable to verify"})) {
        return "the broker's certificate is not trusted by the CA file " + trust +
               "; check that ca_file_path names the CA that signed the broker's certificate";
    }
    if (AnyLineHas(lines, {"certificate required", "peer did not return a certificate"}) ||
        (attempt.clientCertificate.empty() && AnyLineHas(lines, {"alert handshake failure"}))) {
        return "the broker wants a client certificate; add a certificates entry for host " +
               Quoted(address.host) + " and port " + Quoted(std::to_string(address.port)) +
               " whose crt_file_paths name the client certificate and its key";
    }
    if (AnyLineHas(lines, {"alert unknown ca", "alert bad certificate", "certificate unknown",
                           "alert decrypt error", "certificate revoked", "alert access denied",
                           "certificate expired", "unsupported certificate"})) {
        return "the broker refused the client certificate " + Quoted(attempt.clientCertificate) +
               "; check that it is valid and issued by a CA the broker trusts";
    }
    if (AnyLineHas(lines, {"unsupported protocol", "no protocols available", "protocol version",
                           "no shared cipher", "no cipher", "alert handshake failure"})) {
        return "the broker offers no TLS version or cipher this connection allows (TLS 1.2 or "
               "newer, or the entry's tls_version); update the broker's TLS settings";
    }
    if (AnyLineHas(lines, {"wrong version number", "packet length too long", "unexpected eof",
                           "record layer failure", "http request", "unknown protocol"})) {
        return "not a TLS port: the broker did not answer the TLS handshake; check the port, or "
               "remove ssl:// from the station for a plain MQTT port";
    }
    if (AnyLineHas(lines, {"key values mismatch", "private key", "pem lib", "no start line",
                           "bad decrypt"})) {
        return "the client certificate or key " + Quoted(attempt.clientCertificate) +
               " cannot be used; check the station's crt_file_paths";
    }
    if (probe.handshakeDone && !probe.certificateNamesHost && attempt.verifyHostName) {
        return NameMismatchCause(address);
    }
    if (!lines.empty()) return "TLS failed: " + lines.front();
    return "";
}

}  // namespace

std::optional<BrokerAddress> ParseBrokerUri(const std::string& brokerUri) {
    BrokerAddress address;
    std::string rest = brokerUri;
    if (rest.compare(0, 6, "ssl://") == 0) {
        address.tls = true;
        rest = rest.substr(6);
    } else if (rest.compare(0, 6, "tcp://") == 0) {
        rest = rest.substr(6);
    }
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon + 1 >= rest.size()) return std::nullopt;
    address.host = rest.substr(0, colon);
    int port = 0;
    for (const char c : rest.substr(colon + 1)) {
        if (c < '0' || c > '9' || port > 65535) return std::nullopt;
        port = port * 10 + (c - '0');
    }
    address.port = port;
    return address;
}

bool NeedsReachProbe(const ConnectAttempt& attempt) {
    if (!attempt.failure) return true;  // timed out: a silent listener, or nothing answering
    const ConnectFailure& failure = *attempt.failure;
    if (failure.code >= 1 && failure.code <= 5) return false;
    return failure.tlsErrors.empty() && attempt.trustFileProblem.empty();
}

std::string DescribeConnectFailure(const ConnectAttempt& attempt) {
    const std::optional<BrokerAddress> address = ParseBrokerUri(attempt.brokerUri);
    const std::string prefix = "Broker " + attempt.brokerUri + ": ";
    if (!address) return prefix + "the address is not host:port; check the station";

    const std::string waited = std::to_string(attempt.timeoutMs) + " ms";
    if (attempt.failure && attempt.failure->code >= 1 && attempt.failure->code <= 5) {
        return prefix + ConnackCause(attempt.failure->code) + ".";
    }
    if (address->tls && attempt.failure) {
        const std::string cause = TlsCause(attempt, *address);
        if (!cause.empty()) return prefix + cause + ".";
    }
    if (attempt.reach && *attempt.reach != platform::TcpReach::Reachable) {
        return prefix + ReachCause(*attempt.reach, *address, attempt.timeoutMs) + ".";
    }
    if (address->tls && AnswersMqtt(attempt.probeAnswer)) {
        return prefix + "not a TLS port: the broker answers plain MQTT on port " +
               std::to_string(address->port) +
               "; check the port, or remove ssl:// from the station for a plain MQTT port.";
    }
    if (!address->tls && (AnswersTls(attempt.probeAnswer) || attempt.portSpeaksTls)) {
        return prefix + "port " + std::to_string(address->port) +
               " speaks TLS; start the station with ssl:// (and set ca_file_path), or use the "
               "broker's plain MQTT port.";
    }
    if (attempt.timedOut) {
        return prefix + "no answer to the MQTT connect within " + waited +
               " (the port accepts connections but nothing answers); check that the port is "
               "the broker's MQTT port" +
               (address->tls ? "" : " and, for a TLS port, that the station starts with ssl://") +
               ", or raise TimeoutStartRx for a slow broker.";
    }
    // Without a handshake of its own to look at, a TLS failure that OpenSSL gave no reason
    // for, on a port that answered, is most likely the name check.
    if (address->tls && attempt.verifyHostName && !attempt.tlsProbe.ran) {
        return prefix + NameMismatchCause(*address) + ".";
    }
    // The library's own words vary from attempt to attempt for one cause: they stay out, so the
    // line is told once.
    return prefix + "the connection was closed without an MQTT answer" +
           "; check that the port is the broker's MQTT port" +
           (address->tls
                ? std::string()
                : std::string(" and, for a TLS port, that the station starts with ssl://")) +
           ".";
}

std::string TrustFileProblem(const std::u16string& path) {
    if (path.empty()) return "is not set";
    if (platform::IsDirectory(path)) return "is a folder, not a file";
    if (!platform::FileExists(path)) return "does not exist";
    const std::optional<std::string> bytes =
        platform::ReadWholeFileShared(path, kMaxCertificateFileBytes);
    if (!bytes) return "cannot be read";
    if (bytes->empty()) return "is empty";
    if (bytes->find(kPemCertificate) == std::string::npos &&
        bytes->find(kPemTrustedCertificate) == std::string::npos) {
        return "holds no PEM certificate (convert a DER file with: openssl x509 -inform der -in "
               "FILE -out FILE.pem)";
    }
    return "";
}

}  // namespace mqttdrv
