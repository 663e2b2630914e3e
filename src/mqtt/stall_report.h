// The line telling that a broker left a client's publishes unanswered and the connection is made
// afresh: what is known of the cause, and what became of the writes, in words an operator can act
// on (a write told "not sent" is sent again by hand; one that may have arrived must not be).
#pragma once

#include <cstdint>
#include <string>

namespace mqttdrv {

struct StallFacts {
    std::string brokerUri;
    int qos = 0;
    uint32_t silentMs = 0;
    int unconfirmed = 0;     // publishes the library took and never confirmed
    int handedToBroker = 0;  // went out and were never confirmed
    int neverSent = 0;       // never left the driver (queued, or the write that found the stall)
    // The broker granted QoS 1 to a QoS 2 subscription.
    bool qos2Downgraded = false;
    // QoS 2 publishes the library reported confirmed are still held in flight: the broker sent
    // the QoS 1 acknowledgement where PUBREC was due.
    bool qos2AnsweredAsQos1 = false;
};

std::string DescribeStall(const StallFacts& facts);

// A broker that answers QoS 2 with the QoS 1 acknowledgement: the client library keeps every
// such publish in flight, so the connection is made afresh before it would send nothing more.
std::string DescribeQos2AnsweredAsQos1(const std::string& brokerUri, int held);

}  // namespace mqttdrv
