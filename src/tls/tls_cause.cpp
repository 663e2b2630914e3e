/*
 * Turns the facts of one failed TLS connection into one sentence naming the cause and what to
 * change. DescribeTlsFailure tests causes in a fixed order: CA file problems and TLS floor
 * findings first, then OpenSSL text matched without regard to case against known phrases, then the
 * host name check, and last OpenSSL's own reason. The first match wins, so that order decides
 * which cause is named when several lines match. Helpers build the shared sentences for an
 * untrusted certificate and for lowering the version floor.
 */
#include "tls/tls_cause.h"

#include <initializer_list>

#include "text/ascii_case.h"

namespace mqttdrv {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Each line is lowercased and each fragment is tested as a substring, so fragments must be written
// in lowercase. An empty line list gives false.
bool AnyLineHas(const std::vector<std::string>& lines, std::initializer_list<const char*> parts) {
    for (const std::string& line : lines) {
        const std::string lower = LowerAscii<char>(line);
        for (const char* part : parts) {
            if (lower.find(part) != std::string::npos) return true;
        }
    }
    return false;
}

std::string FloorAdvice(const TlsFailureFacts& facts) {
    return "update the broker's TLS settings, or, for a broker that cannot be updated, set "
           "\"tls_version\": \"1.1\" (or \"1.0\") in a certificates entry for host " +
           Quoted(facts.host) + " and port " + Quoted(std::to_string(facts.port)) +
           " to lower the floor for it alone";
}

// What the broker's certificate was checked against, unless pinned.
std::string TrustedBy(const TlsFailureFacts& facts) {
    // The CA file comes first and the system roots are joined with "or". Example: trustFile
    // "ca.pem" with osTrust gives: the CA file "ca.pem" or the system's trusted root certificates
    // (use_os_trust_store).
    std::string text = facts.trustFile.empty() ? "" : "the CA file " + Quoted(facts.trustFile);
    if (facts.osTrust) {
        text += (text.empty() ? "" : " or ") +
                std::string("the system's trusted root certificates (use_os_trust_store)");
    }
    return text;
}

std::string NotTrusted(const TlsFailureFacts& facts) {
    // A pinned entry has no CA to blame, so the advice points at crt_file_paths.
    if (facts.pinned) {
        return "the broker's certificate is not one of those pinned in the station's "
               "certificates entry (\"is_self_signed\": \"true\"); check that its crt_file_paths "
               "list the broker's current certificate";
    }
    return "the broker's certificate is not trusted by " + TrustedBy(facts) +
           (facts.hasEntry ? " or the CA certificates of the station's certificates entry" : "") +
           "; check that ca_file_path names the CA that signed the broker's certificate";
}

}  // namespace

std::string OpenSslReason(const std::string& line) {
    // "[thread:]error:code:library:function:reason:file:line:": the reason is the fifth field
    // after "error".
    const std::size_t start = line.find("error:");
    // Lines without "error:", such as a verify result, are returned whole.
    if (start == std::string::npos) return line;
    std::vector<std::string> fields;
    std::size_t at = start;
    // At most six fields are split off. Example: "7:error:0A000086:SSL routines::certificate
    // verify failed:..." gives error, 0A000086, SSL routines, an empty function field and then the
    // reason at index 4.
    while (at <= line.size() && fields.size() < 6) {
        const std::size_t colon = line.find(':', at);
        fields.push_back(
            line.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        // With no colon left, the last field runs to the end of the line.
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    // A line with fewer than five fields after "error" is returned whole.
    return fields.size() >= 5 ? fields[4] : line;
}

bool ServerSpokeTls(const std::vector<std::string>& lines) {
    // Any one fragment in any line is enough.
    return AnyLineHas(
        lines, {"alert", "certificate", "cipher", "protocol version", "unsupported protocol"});
}

std::string NameMismatchCause(const std::string& host) {
    return "the broker's certificate does not name " + Quoted(host) +
           "; put that host name (or IP address) into the certificate's subject alternative "
           "names, or set \"verify_host_name\": \"false\" in the station's certificates entry";
}

std::string DescribeTlsFailure(const TlsFailureFacts& facts) {
    const std::vector<std::string>& lines = facts.lines;
    // A CA file that cannot serve outranks every handshake line.
    if (!facts.trustFileProblem.empty()) {
        return "the CA file " + Quoted(facts.trustFile) + " " + facts.trustFileProblem +
               "; check ca_file_path (PEM certificates, relative to AppPath)";
    }
    // The floor finding comes from a separate retry without the floor, and it outranks OpenSSL's
    // text.
    if (facts.floor == FloorFinding::OlderVersionOnly) {
        return "the broker offers no TLS version this connection allows (TLS 1.2 or newer; the "
               "broker offers only TLS 1.0 or 1.1, which are obsolete); " +
               FloorAdvice(facts);
    }
    if (facts.floor == FloorFinding::SuitesOutsideFloor) {
        return "the broker offers TLS 1.2 only with cipher suites this connection does not allow "
               "(suites that TLS 1.0 and 1.1 also use); update the broker's cipher list to "
               "ECDHE suites with AES-GCM or ChaCha20";
    }
    // Tested before the trust checks, so lines saying both "certificate has expired" and
    // "certificate verify failed" yield the expiry sentence.
    if (AnyLineHas(lines, {"certificate has expired"})) {
        return "the broker's certificate has expired (or this machine's clock is wrong); renew "
               "the broker's certificate";
    }
    if (AnyLineHas(lines, {"certificate is not yet valid"})) {
        return "the broker's certificate is not valid yet; check this machine's clock";
    }
    if (AnyLineHas(lines, {"unsupported certificate purpose"})) {
        return "the broker's certificate is not meant for a server (its extended key usage "
               "leaves out TLS server authentication); have it issued for a server";
    }
    if (AnyLineHas(lines, {"certificate chain too long", "excessive message size", "excessive cert",
                           "path length constraint"})) {
        return "the broker's certificate chain is too long or too large to be accepted; have the "
               "broker send its certificate with only the intermediate CAs it needs";
    }
    // A chain ending in a root the CA file does not hold says "self-signed certificate in
    // certificate chain": that is the CA file's fault, not a self-signed broker.
    if (AnyLineHas(lines, {"in certificate chain", "unable to get local issuer",
                           "unable to get issuer"})) {
        return NotTrusted(facts);
    }
    // In a pinned entry, a self-signed broker certificate that was refused is simply not the
    // pinned one.
    if (AnyLineHas(lines, {"self-signed certificate", "self signed certificate"})) {
        if (facts.pinned) return NotTrusted(facts);
        return "the broker's certificate is self-signed and not trusted by " +
               (facts.osTrust ? TrustedBy(facts) : Quoted(facts.trustFile)) +
               "; list it in the station's certificates entry with \"is_self_signed\": \"true\", "
               "or have it signed by the CA of ca_file_path";
    }
    // Generic verify failures come after the specific ones above, so they are named only when
    // nothing more precise matched.
    if (AnyLineHas(lines, {"certificate verify failed", "unable to verify"})) {
        return NotTrusted(facts);
    }
    // Having presented a certificate here means it was not accepted. Presenting none means one
    // must be added.
    if (AnyLineHas(lines, {"certificate required", "peer did not return a certificate"})) {
        if (!facts.clientCertificate.empty()) {
            return "the broker wants a client certificate and did not take " +
                   Quoted(facts.clientCertificate) +
                   "; check that it is valid and issued by a CA the broker trusts";
        }
        return "the broker wants a client certificate; add to " +
               std::string(facts.hasEntry ? "the station's certificates entry"
                                          : "a certificates entry for host " + Quoted(facts.host) +
                                                " and port " + Quoted(std::to_string(facts.port))) +
               " crt_file_paths naming the client certificate and its key";
    }
    // These alerts blame the client certificate only when one was sent. Otherwise they fall
    // through to the later checks.
    if (!facts.clientCertificate.empty() &&
        AnyLineHas(lines, {"alert unknown ca", "alert bad certificate", "certificate unknown",
                           "alert decrypt error", "certificate revoked", "alert access denied",
                           "alert certificate expired", "unsupported certificate"})) {
        return "the broker refused the client certificate " + Quoted(facts.clientCertificate) +
               "; check that it is valid and issued by a CA the broker trusts";
    }
    if (AnyLineHas(lines, {"unsupported protocol", "no protocols available", "protocol version",
                           "no ciphers available", "no shared cipher", "no cipher"})) {
        return "the broker offers no TLS version or cipher this connection allows (TLS 1.2 or "
               "newer); " +
               FloorAdvice(facts);
    }
    if (AnyLineHas(lines, {"alert handshake failure"})) {
        // The alert alone does not tell which: name both.
        if (facts.clientCertificate.empty()) {
            return "the broker refused the TLS handshake: it may want a client certificate "
                   "(crt_file_paths in a certificates entry), or it offers no TLS version or "
                   "cipher this connection allows (TLS 1.2 or newer); check the broker's TLS "
                   "settings";
        }
        return "the broker refused the TLS handshake: it offers no TLS version or cipher this "
               "connection allows (TLS 1.2 or newer), or it refused the client certificate " +
               Quoted(facts.clientCertificate) + "; check the broker's TLS settings";
    }
    if (AnyLineHas(lines, {"alert internal error"})) {
        return "the broker sent an internal-error alert during the TLS handshake; check the "
               "broker's own log";
    }
    // These are signs that the peer did not answer in TLS at all.
    if (AnyLineHas(lines, {"wrong version number", "packet length too long", "unexpected eof",
                           "record layer failure", "http request", "unknown protocol"})) {
        return "not a TLS port: the broker did not answer the TLS handshake; check the port, or "
               "remove ssl:// from the station for a plain MQTT port";
    }
    // These are errors from loading the client certificate or key, not from the broker.
    if (AnyLineHas(lines, {"key values mismatch", "private key", "pem lib", "no start line",
                           "bad decrypt"})) {
        return "the client certificate or key " + Quoted(facts.clientCertificate) +
               " cannot be used; check the station's crt_file_paths";
    }
    // A name mismatch is named only when the driver's own handshake went through, the certificate
    // does not name the host, the check is on, and nothing above matched.
    if (facts.handshakeDone && !facts.certificateNamesHost && facts.verifyHostName) {
        return NameMismatchCause(facts.host);
    }
    // The last resort reports only the first line's reason. An empty result means no known cause.
    if (!lines.empty()) return "the TLS handshake failed: " + OpenSslReason(lines.front());
    return "";
}

}  // namespace mqttdrv
