#include "status_explanation.h"

namespace mqtthost {
namespace {

struct StatusExplanation {
    int32_t status;
    const char* meaning;
    // The code is not unique by construction: if it appeared twice in the table, Find would return
    // the first entry.
    const char* tlsStationHint;  // null: nothing more to say for an ssl:// station
};

// The one table of explanations. Where a status has more than one cause, the driver's log line
// next to it tells which one it was.
constexpr StatusExplanation kExplanations[] = {
    {0, "success", nullptr},
    {1, "the driver could not bind the MQTT client library: not found, or lacking entry points",
     nullptr},
    {-1, "the driver refused the settings document", nullptr},
    {2,
     "the publish was refused: by the driver (a topic no broker takes, or text beyond U+00FF for "
     "an 8-bit item; its log line says which) or by the client library",
     nullptr},
    {3,
     "the subscription was refused: by the driver (a topic no broker takes; the log line names "
     "it) or by the client library. The group's other items are read all the same",
     nullptr},
    {4,
     "no broker connection: the broker refused it, did not answer within the time-out, or could "
     "not be reached; the driver's log line after \"Error. Failed to connect with the Broker.\" "
     "says which",
     nullptr},
    {5,
     "the connect request was refused: by the client library, or by the driver for a client "
     "identifier longer than MQTT allows (then logged)",
     nullptr},
    {6, "the client library could not create a client for the broker address",
     "for an ssl:// station this usually means a client library built without TLS: use Paho C's "
     "paho-mqtt3as, built with OpenSSL, and OpenSSL's libraries beside it"},
    {7,
     "the driver refused the station string, and sent nothing anywhere: an empty field, more "
     "than four fields, a port that is not a number from 1 to 65535, a scheme other than "
     "ssl://, mqtts://, tcp:// and mqtt:// (ws:// and http:// are not MQTT over TCP), or a "
     "character beyond U+00FF; an IPv6 address goes in brackets, [::1]:1883",
     nullptr},
    {10, "the driver refused the ssl:// station: no certificate authority file (ca_file_path)",
     nullptr},
    {11, "the driver refused the value: not hexadecimal text, as a |HEX item needs", nullptr},
};

// A linear scan over the table; it returns null for a code the table does not list.
const StatusExplanation* Find(int32_t status) {
    for (const StatusExplanation& explanation : kExplanations) {
        if (explanation.status == status) return &explanation;
    }
    return nullptr;
}

}  // namespace

std::string StatusText(int32_t status) {
    const StatusExplanation* explanation = Find(status);
    // A code with no entry still prints its number: 99 gives "99 (unknown)".
    return std::to_string(status) + " (" +
           (explanation != nullptr ? explanation->meaning : "unknown") + ")";
}

std::string TlsStationHint(int32_t status) {
    const StatusExplanation* explanation = Find(status);
    // Only status 6 carries a hint, so every other code, listed or not, returns an empty string.
    return explanation != nullptr && explanation->tlsStationHint != nullptr
               ? explanation->tlsStationHint
               : "";
}

}  // namespace mqtthost
