// What the client library hands back to every callback of one client: the sessions object that
// owns the client, and the client's handle. It is made before the client's callbacks are set and
// freed only after the client is destroyed (after which the library calls nothing back), so a
// callback, however late, never reaches a dead or another driver's object.
#pragma once

#include <MQTTAsync.h>

namespace mqttdrv {

class BrokerSessions;

struct ClientContext {
    BrokerSessions* sessions = nullptr;
    MQTTAsync client = nullptr;
};

}  // namespace mqttdrv
