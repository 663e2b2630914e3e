/*
 * Builds the operator lines for a stalled broker. DescribeStall states the silence, its likely
 * cause, what became of the writes and what to change. DescribeQos2AnsweredAsQos1 tells of a
 * broker that acknowledges QoS 2 publishes as QoS 1.
 */
#include "mqtt/stall_report.h"

namespace mqttdrv {
namespace {

// "1 write ... is", "2 writes ... are".
std::string Writes(int count, const char* what) {
    // Singular or plural with its verb: Writes(1, "handed to the broker") gives "1 write handed to
    // the broker is".
    return std::to_string(count) + (count == 1 ? " write " : " writes ") + what +
           (count == 1 ? " is" : " are");
}

}  // namespace

std::string DescribeStall(const StallFacts& facts) {
    std::string line = "Broker " + facts.brokerUri + ": " + std::to_string(facts.unconfirmed) +
                       " QoS " + std::to_string(facts.qos) + " publishes stayed unconfirmed for " +
                       std::to_string(facts.silentMs) +
                       " ms with no answer of any kind from the broker; ";
    // Either QoS 2 sign blames the broker's QoS 2 support; when both are set, the held-in-flight
    // evidence decides the wording.
    const bool qos2Cause = facts.qos2AnsweredAsQos1 || facts.qos2Downgraded;
    if (qos2Cause) {
        line += facts.qos2AnsweredAsQos1
                    ? "the broker likely does not support QoS 2: it answered QoS 2 publishes "
                      "with the QoS 1 acknowledgement (never PUBREC), and the client library "
                      "then holds them and sends nothing more. "
                    : "the broker likely does not support QoS 2: it granted QoS 1 to a QoS 2 "
                      "subscription. ";
    } else {
        line += "the broker stopped answering. ";
    }
    line += "The connection is dropped and made afresh at the next read or write";
    // Each write count adds its clause only when nonzero, so a stall with no writes outstanding
    // ends right after the reconnect sentence.
    if (facts.handedToBroker > 0) {
        line += "; " + Writes(facts.handedToBroker, "handed to the broker") +
                " not confirmed: " + (facts.handedToBroker == 1 ? "it" : "they") +
                " may or may not have reached the broker";
    }
    if (facts.neverSent > 0) {
        line += "; " + Writes(facts.neverSent, "that never left the driver") + " not sent";
    }
    // The advice follows the cause: lower the station's QoS for a QoS 2 cause, otherwise look at
    // the broker.
    line += qos2Cause ? ". Use QoS 1 in the station for this broker." : ". Check the broker.";
    return line;
}

std::string DescribeQos2AnsweredAsQos1(const std::string& brokerUri, int held) {
    // The held count appears twice: as the number that would stop the library sending and as the
    // interval of fresh connections.
    return "Broker " + brokerUri +
           ": answers QoS 2 publishes with the QoS 1 acknowledgement (never PUBREC), so the "
           "broker likely does not support QoS 2. The client library keeps each of them in "
           "flight, and with " +
           std::to_string(held) +
           " held it would send nothing more: the connection is made afresh every " +
           std::to_string(held) +
           " QoS 2 writes, and no write is lost. Use QoS 1 in the station for this broker.";
}

}  // namespace mqttdrv
