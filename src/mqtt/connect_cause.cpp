/*
 * Turns what is known about one failed connect attempt into a single log line that names the
 * broker, the cause and what to check. DescribeConnectFailure tries the causes in a fixed order: a
 * CONNACK refusal, then a TLS cause or a broker silent after its TLS handshake, then a host that
 * could not be reached, then a port that speaks the other protocol, then a time-out, and last a
 * closed connection. The helpers above it only word one case each. It returns empty when there was
 * neither a time-out nor a failure report.
 */
#include "mqtt/connect_cause.h"

namespace mqttdrv {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool AnswersMqtt(const std::string& answer) {
    // An empty answer (no probe, or no reply) counts as no; otherwise the first byte must be the
    // CONNACK packet type for the port to be taken as plain MQTT.
    return !answer.empty() && static_cast<unsigned char>(answer[0]) == 0x20;  // CONNACK
}

// Only the first byte is looked at, so any TLS reply to the plain greeting, an alert included,
// counts.
bool AnswersTls(const std::string& answer) {
    // A TLS record: alert or handshake.
    return !answer.empty() && (answer[0] == 0x15 || answer[0] == 0x16);
}

std::string ConnackCause(int code, bool sentUserName) {
    // The phrase ends open so that cases 4 and 5 can append what to check. With a user name sent,
    // code 4 reads "refused the user name or password; check the credentials stored for this
    // station (mqtt_credentials) and the broker's password file".
    const std::string credentials =
        sentUserName ? "check the credentials stored for this station (mqtt_credentials) and "
                     : "no user name was sent: store credentials for this station "
                       "(mqtt_credentials) if the broker wants them, and check ";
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
            return "refused the user name or password; " + credentials +
                   "the broker's password file";
        case 5:
            return "refused the connection: not authorised (an incorrect user name or password, or "
                   "a client the broker does not admit); " +
                   credentials + "the broker's users and access rules";
        // DescribeConnectFailure only calls this for codes 1 to 5, through BrokerRefused, so it
        // never reaches this branch.
        default:
            return "refused the connection with code " + std::to_string(code) +
                   "; check the broker's own log";
    }
}

// Returns empty for Reachable; its one caller passes only the other three values.
std::string ReachCause(platform::TcpReach reach, const BrokerAddress& broker) {
    const std::string port = std::to_string(broker.port);
    switch (reach) {
        case platform::TcpReach::NameNotFound:
            return "host name not found: " + Quoted(broker.host) +
                   "; check the host name in the station";
        case platform::TcpReach::Refused:
            return "connection refused by the host: nothing listens on port " + port +
                   "; check the port in the station and that the broker is running";
        case platform::TcpReach::NoAnswer:
            return "no answer from " + broker.host + " on port " + port +
                   "; check that the host is up and no firewall drops the connection";
        case platform::TcpReach::Reachable:
            break;
    }
    return "";
}

std::string TlsPortAdvice(const BrokerAddress& broker) {
    return broker.tls ? std::string()
                      : std::string(" and, for a TLS port, that the station starts with ssl://");
}

}  // namespace

std::string BrokerLine(const BrokerAddress& broker, const std::string& text) {
    return "Broker " + broker.Uri() + ": " + text;
}

// Without a failure report, as after a time-out, there is no refusal; codes outside 1 to 5 are the
// library's own.
bool BrokerRefused(const ConnectAttempt& attempt) {
    return attempt.failure && attempt.failure->code >= 1 && attempt.failure->code <= 5;
}

std::string DescribeConnectFailure(const ConnectAttempt& attempt) {
    const BrokerAddress& broker = attempt.broker;
    // Each line gets a closing period here, so no cause text carries one.
    const auto line = [&](const std::string& text) { return BrokerLine(broker, text + "."); };
    const std::string waited = std::to_string(attempt.timeoutMs) + " ms";
    // Checked first: a broker that sent a CONNACK was reached, and its TLS worked, so no later
    // case applies.
    if (BrokerRefused(attempt))
        return line(ConnackCause(attempt.failure->code, attempt.sentUserName));
    if (broker.tls) {
        // An empty TLS cause lets the checks below go on.
        const std::string cause = DescribeTlsFailure(attempt.tls);
        if (!cause.empty()) return line(cause);
        // The handshake went through, so TLS is not at fault; the silence is at the MQTT level.
        if (attempt.tlsHandshakeCompleted && (attempt.timedOut || attempt.silentAfterHandshake)) {
            return line("no MQTT answer after the TLS handshake within " + waited +
                        "; check the broker's own log, or raise TimeoutStartRx for a slow broker");
        }
    }
    // A reach that is not set (no look made, or cut short) skips this case.
    if (attempt.reach && *attempt.reach != platform::TcpReach::Reachable) {
        return line(ReachCause(*attempt.reach, broker));
    }
    if (broker.tls && AnswersMqtt(attempt.probeAnswer)) {
        return line("not a TLS port: the broker answers plain MQTT on port " +
                    std::to_string(broker.port) +
                    "; check the port, or remove ssl:// from the station for a plain MQTT port");
    }
    // Either the probe's answer began with a TLS record or the driver's own handshake completed;
    // the advice does not offer a plain retry.
    if (!broker.tls && (AnswersTls(attempt.probeAnswer) || attempt.portSpeaksTls)) {
        return line("port " + std::to_string(broker.port) +
                    " speaks TLS; this station is not connected to it again in plain MQTT, "
                    "which would send its user name and password in clear; start the station "
                    "with ssl:// (and set ca_file_path), or use the broker's plain MQTT port");
    }
    if (attempt.timedOut) {
        // A reach that is not set is not Reachable, so it gets the general time-out line below.
        if (attempt.reach == platform::TcpReach::Reachable) {
            return line("no answer to the MQTT connect within " + waited +
                        " (the port accepts connections but nothing answers); check that the "
                        "port is the broker's MQTT port" +
                        TlsPortAdvice(broker) + ", or raise TimeoutStartRx for a slow broker");
        }
        return line("no connection within " + waited +
                    "; check that the host is up, that the port is the broker's MQTT port and "
                    "that no firewall drops the connection, or raise TimeoutStartRx for a slow "
                    "broker");
    }
    // Neither a time-out nor a failure report: nothing tells a cause.
    if (!attempt.failure) return "";
    // Applies only when host names are verified, OpenSSL gave no lines, and the driver made no
    // handshake of its own.
    if (broker.tls && attempt.tls.verifyHostName && attempt.tls.lines.empty() &&
        !attempt.tlsProbeRan) {
        // Without a handshake of its own to look at (no OpenSSL in this build), a TLS connection
        // closed without any reason from OpenSSL is one of two things.
        return line("the TLS connection was closed without a reason from OpenSSL: most likely " +
                    NameMismatchCause(broker.host) + "; or the port is not the broker's TLS port");
    }
    // The library's own words vary from attempt to attempt for one cause: they stay out, so the
    // line is told once.
    return line(
        "the connection was closed without an MQTT answer; check that the port is the "
        "broker's MQTT port" +
        TlsPortAdvice(broker));
}

}  // namespace mqttdrv
