// Tells the host's log what a broker answered to a subscription, where that is news: a refusal
// (the item would otherwise wait at quality 64 for ever without a word) or a lower QoS than asked.
#pragma once

#include "mqtt/session_table.h"

namespace mqttdrv {

// Called with the table's lock released; may be called from the library's threads.
void ReportSubscriptionAnswer(SessionTable& table, const SubscriptionAnswer& answer);

}  // namespace mqttdrv
