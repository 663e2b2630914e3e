/*
 * Turns a broker's subscribe answer into host log lines. A refusal gets the rejection line plus
 * the raw SUBACK code and advice. A granted QoS below the asked one is told once per broker and
 * topic.
 */
#include "mqtt/subscription_report.h"

#include <string>

#include "host/host_services.h"
#include "host/log_sentences.h"
#include "host/rejection_line.h"
#include "text/utf8.h"

namespace mqttdrv {
namespace {

constexpr int kRefused = 0x80;

// The code as the broker sent it: brokers refuse with other codes than 0x80 too (0x8F).
std::string SubackCode(int code) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Only the low byte is shown, as two uppercase hex digits: 0x8F gives "0x8F", and -1 gives
    // "0xFF".
    const auto byte = static_cast<unsigned>(code) & 0xFFu;
    return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0xFu];
}

}  // namespace

void ReportSubscriptionAnswer(SessionTable& table, const SubscriptionAnswer& answer) {
    const std::u16string topic = Utf8ToWideLenient(answer.topic);
    // Any value outside 0..2 counts as a refusal, not just 0x80, and it ends the report before the
    // downgrade check.
    if (answer.grantedQos == kRefused || answer.grantedQos < 0 || answer.grantedQos > 2) {
        host::LogMessage(ComposeRejectionLine(sentences::kSubscriptionRejected, topic));
        host::LogMessage(
            Utf8ToWideLenient("Broker " + answer.brokerUri + " refused the subscription of topic " +
                              answer.topic + " (SUBACK " + SubackCode(answer.grantedQos) +
                              "); check the broker's access rules for this client and topic. The "
                              "item keeps quality 64 until a new connection asks again."));
        return;
    }
    // FirstDowngradeOf is asked only for a real downgrade, so a grant at or above the asked QoS
    // never uses up the once-only report.
    if (answer.grantedQos < answer.askedQos &&
        table.FirstDowngradeOf(answer.brokerUri, answer.topic)) {
        host::LogMessage(Utf8ToWideLenient(
            "Broker " + answer.brokerUri + " granted QoS " + std::to_string(answer.grantedQos) +
            " for QoS " + std::to_string(answer.askedQos) + " on topic " + answer.topic +
            "; messages may arrive less reliably than the station asks."));
    }
}

}  // namespace mqttdrv
