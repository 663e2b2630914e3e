/*
 * Finds the cause of a failed connect and keeps per-broker memory of it. Diagnose first builds a
 * signature of the library's report and returns the stored cause when it matches the last one for
 * that broker URI. Otherwise it fills in the TLS facts and, unless the broker refused, makes its
 * own looks at the port (a TLS handshake, a TCP probe, or both) within the shared deadline. It
 * then stores the cause that DescribeConnectFailure gives. NewCause holds back a cause equal to
 * the last one told; Connected clears both memories for one broker, while Forget also clears the
 * ports found to speak TLS.
 */
#include "mqtt/connect_diagnosis.h"

#include "platform/files.h"
#include "platform/tcp_probe.h"
#include "platform/tls_probe.h"
#include "tls/tls_file_check.h"

namespace mqttdrv {
namespace {

// What the library reported for a failed connect, as one text: equal texts, equal causes.
std::string FailureSignature(const ConnectAttempt& attempt) {
    // The parts are joined with "|". A failure with code 7 and message m, and no TLS lines, gives
    // "failed|7|m"; a time-out without a report gives just "timed out".
    std::string signature = attempt.timedOut ? "timed out" : "failed";
    if (attempt.failure) {
        signature += "|" + std::to_string(attempt.failure->code) + "|" + attempt.failure->message;
        for (const std::string& line : attempt.failure->tlsErrors) signature += "|" + line;
    }
    return signature;
}

// A floor retry that only succeeds with one of these is taken as OlderVersionOnly; any other
// protocol means suites outside the floor.
bool IsObsoleteProtocol(const std::string& protocol) {
    return protocol == "TLSv1" || protocol == "TLSv1.1" || protocol == "SSLv3";
}

// A reach the deadline cut short is not known.
std::optional<platform::TcpReach> KnownReach(const platform::TcpProbe& probe,
                                             const platform::Deadline& deadline) {
    // NoAnswer from a probe the deadline ended may only mean that time ran out, so no "no answer"
    // cause is given for it.
    if (probe.reach == platform::TcpReach::NoAnswer && deadline.Expired()) return std::nullopt;
    return probe.reach;
}

}  // namespace

void ConnectDiagnosis::ProbeTlsBroker(ConnectAttempt& attempt, const TlsConnectSetup& tls,
                                      const platform::Deadline& deadline) const {
    TlsFailureFacts& facts = attempt.tls;
    const BrokerTlsEntry* entry = tls.entry;
    // A known trust file problem already explains the failure; without a TLS probe in this build,
    // the library's facts are all there is.
    if (!platform::TlsProbeAvailable() || !facts.trustFileProblem.empty()) return;
    platform::TlsProbeRequest request;
    request.host = attempt.broker.host;
    request.port = attempt.broker.port;
    request.trustFile = tls.trustStore;
    if (entry != nullptr) {
        request.clientCertificate = entry->clientCertificate;
        request.clientKey = entry->clientKey;
    }
    request.cipherList = tls.cipherList;
    request.verifyHostName = tls.verifyHostName;
    // After a time-out only the handshake is of interest: the broker did not answer the
    // library's connect, and would not answer the driver's.
    if (!attempt.timedOut) request.greeting = kProbeGreeting;
    const platform::TlsProbe probe = platform::ProbeTls(request, deadline);
    // A look that did not run or finish adds nothing; reach stays unset, so it is not guessed.
    if (!probe.ran || !probe.finished) return;
    // A finished probe made a TCP connection, whether or not its handshake succeeded.
    attempt.reach = platform::TcpReach::Reachable;
    attempt.tlsProbeRan = true;
    attempt.tlsHandshakeCompleted = probe.handshakeDone;
    attempt.silentAfterHandshake = probe.greetingUnanswered;
    facts.handshakeDone = probe.handshakeDone;
    facts.certificateNamesHost = probe.certificateNamesHost;
    // The probe's lines follow the library's own.
    facts.lines.insert(facts.lines.end(), probe.errors.begin(), probe.errors.end());
    if (!probe.verifyError.empty()) facts.lines.push_back(probe.verifyError);

    // Refused under the TLS floor: would an older version, or another suite, have gone through?
    if (!probe.handshakeDone && probe.verifyError.empty() &&
        tls.cipherList == kTls12FloorCipherList && !deadline.Expired()) {
        // Retried with any version and no greeting, only after a refusal without a verify error
        // under the TLS 1.2 floor list, and only while time remains.
        request.anyVersion = true;
        request.greeting = {};
        const platform::TlsProbe older = platform::ProbeTls(request, deadline);
        // A retry that fails or does not finish leaves facts.floor as it was.
        if (older.finished && older.handshakeDone) {
            facts.floor = IsObsoleteProtocol(older.protocol) ? FloorFinding::OlderVersionOnly
                                                             : FloorFinding::SuitesOutsideFloor;
        }
    }
}

void ConnectDiagnosis::ProbePlainBroker(ConnectAttempt& attempt,
                                        const platform::Deadline& deadline) const {
    const BrokerAddress& broker = attempt.broker;
    // A handshake first: a port that speaks TLS is never sent a plain MQTT connect.
    const auto speaksTls = [&] {
        if (!platform::TlsProbeAvailable()) return false;
        platform::TlsProbeRequest request;
        request.host = broker.host;
        request.port = broker.port;
        // Only whether the port speaks TLS matters here, not whom it trusts.
        request.verifyPeer = false;
        const platform::TlsProbe probe = platform::ProbeTls(request, deadline);
        return probe.finished && probe.handshakeDone;
    };
    // Done first only after a real failure. After a time-out the TCP probe runs first, and the
    // handshake is tried only once the port is known to accept connections.
    if (!attempt.timedOut && speaksTls()) {
        attempt.portSpeaksTls = true;
        attempt.reach = platform::TcpReach::Reachable;
        return;
    }
    // The plain CONNECT is sent only when no TLS probe exists and the attempt did not time out;
    // otherwise the probe just connects.
    const bool greet = !attempt.timedOut && !platform::TlsProbeAvailable();
    const platform::TcpProbe probe =
        platform::ProbeTcp(broker.host, broker.port, deadline, greet ? kProbeGreeting : "");
    attempt.reach = KnownReach(probe, deadline);
    attempt.probeAnswer = probe.answer;
    if (attempt.timedOut && attempt.reach == platform::TcpReach::Reachable && speaksTls()) {
        attempt.portSpeaksTls = true;
    }
}

// The attempt is taken by value: the probes fill this copy, and it is not handed back.
std::string ConnectDiagnosis::Diagnose(ConnectAttempt attempt, const TlsConnectSetup& tls,
                                       const platform::Deadline& deadline) {
    const std::string uri = attempt.broker.Uri();
    const std::string signature = FailureSignature(attempt);
    const auto known = diagnosed_.find(uri);
    // The same report as last time for this URI gives the stored cause, with no new probes.
    if (known != diagnosed_.end() && known->second.first == signature) return known->second.second;

    if (attempt.broker.tls) {
        TlsFailureFacts& facts = attempt.tls;
        facts.host = attempt.broker.host;
        facts.port = attempt.broker.port;
        // The library's TLS lines replace whatever the caller put in the lines.
        if (attempt.failure) facts.lines = attempt.failure->tlsErrors;
        facts.hasEntry = tls.entry != nullptr;
        facts.pinned = tls.entry != nullptr && tls.entry->pinned;
        facts.verifyHostName = tls.verifyHostName;
        if (tls.entry != nullptr) facts.clientCertificate = tls.entry->clientCertificate;
        // A pinned entry uses no CA file, so no trust file or system trust is reported for it.
        if (!facts.pinned) facts.trustFile = platform::NativePath(tls.caFilePath);
        facts.osTrust = !facts.pinned && tls.osTrust;
        // With the system's roots, no CA file is a choice, not a fault.
        if ((tls.entry == nullptr || tls.entry->trustedPem.empty()) &&
            !(tls.osTrust && tls.caFilePath.empty())) {
            // Checked only when the entry gives no trusted PEM of its own, and skipped when system
            // roots are used with no CA file configured.
            facts.trustFileProblem = TrustFileProblem(tls.caFilePath);
        }
    }
    // A broker that sent a CONNACK refusal was reached, so no probes are made.
    if (!BrokerRefused(attempt)) {
        if (attempt.broker.tls) {
            ProbeTlsBroker(attempt, tls, deadline);
            // No TLS answer at all: the port may speak plain MQTT. A port that answered the
            // handshake in TLS, even with a refusal, is never sent a plain connect.
            if ((!attempt.tlsProbeRan || !attempt.tls.handshakeDone) &&
                attempt.tls.trustFileProblem.empty()) {
                // The greeting is also held back when OpenSSL's lines show the server spoke TLS.
                const bool greet = !attempt.timedOut && !attempt.tls.handshakeDone &&
                                   !ServerSpokeTls(attempt.tls.lines);
                // Still runs when ProbeTlsBroker skipped its handshake, but never with a trust
                // file problem, which is the cause on its own.
                const platform::TcpProbe probe =
                    platform::ProbeTcp(attempt.broker.host, attempt.broker.port, deadline,
                                       greet ? kProbeGreeting : std::string_view());
                attempt.reach = KnownReach(probe, deadline);
                attempt.probeAnswer = probe.answer;
            }
        } else {
            ProbePlainBroker(attempt, deadline);
        }
    }
    // Kept so that KnownTlsPort stops plain connects to this URI; Connected does not clear it,
    // only Forget does.
    if (attempt.portSpeaksTls) tlsPorts_.insert(uri);
    std::string cause = DescribeConnectFailure(attempt);
    // One entry per URI: a new signature overwrites the last.
    diagnosed_[uri] = {signature, cause};
    return cause;
}

// The cause is stored as the last one told for this URI, so telling the same cause again returns
// empty.
std::string ConnectDiagnosis::NewCause(const std::string& brokerUri, std::string cause) {
    std::string& last = reportedCauses_[brokerUri];
    if (last == cause) return {};
    last = cause;
    return cause;
}

// tlsPorts_ is kept: a successful connect elsewhere does not make a port found to speak TLS safe
// for plain connects.
void ConnectDiagnosis::Connected(const std::string& brokerUri) {
    reportedCauses_.erase(brokerUri);
    diagnosed_.erase(brokerUri);
}

// Clears all three memories, the found TLS ports included.
void ConnectDiagnosis::Forget() {
    reportedCauses_.clear();
    diagnosed_.clear();
    tlsPorts_.clear();
}

}  // namespace mqttdrv
