// The write cycle.
#include <string>

#include "driver/driver_state.h"
#include "driver/entry_fence.h"
#include "driver/item_address.h"
#include "driver/json_items.h"
#include "driver/session_status.h"
#include "driver/station_credentials.h"
#include "driver/status_codes.h"
#include "host/host_services.h"
#include "host/host_text.h"
#include "host/log_sentences.h"
#include "host/rejection_line.h"
#include "mqtt_driver/udrv.h"
#include "text/utf8.h"

using namespace mqttdrv;
using mqttdrv::host::FromHostText;

namespace {

// Names the project configuration file the credentials of a write come from, as for a read
// start that names its items itself.
constexpr char16_t kDriverName[] = u"MQTT";

// A value with characters beyond U+00FF for an 8-bit item: sending the low bytes would publish
// another text than the host's and have it confirmed. A hexadecimal item just has no valid
// digits; an 8-bit text item is told why, once while the same item keeps being refused.
int32_t RefuseWideValue(DriverState& state, const FormattedTopic& item) {
    if (item.format == PayloadFormat::Hex) return status::kInvalidHexValue;
    if (state.wideValueRefusedTopic != item.topic) {
        host::LogMessage(ComposeRejectionLine(sentences::kWideValueRefused, item.topic));
        state.wideValueRefusedTopic = item.topic;
    }
    return status::kPublishRefused;
}

// A value that fills what the host interface hands over may have been longer in the host: the
// rest never reached the driver. Told once per item; the value is sent as received.
void NoteValueAtHostLimit(DriverState& state, const std::u16string& value,
                          const std::u16string& topic) {
    if (value.size() < host::kItemTextLimit || !state.fullValueToldTopics.insert(topic).second)
        return;
    host::LogMessage(u"Topic " + topic + u": the value written has " +
                     Utf8ToWideLenient(std::to_string(host::kItemTextLimit)) +
                     u" characters, all the host interface hands over; a longer value is cut "
                     u"there and sent cut. Check the value's length in the host.");
}

}  // namespace

extern "C" UDRV_API int32_t UDrvWriteItemStartW(const UDrvChar* station, const UDrvChar* header,
                                                const UDrvChar* address, void* valueRecord,
                                                int32_t* status) {
    return Fenced<int32_t>(0, [&]() -> int32_t {
        DriverState& state = TheDriverState();
        const std::u16string_view stationText = FromHostText(station);
        const std::optional<StationConfig> parsed = ParseStation(stationText);
        if (!parsed) {
            // The write finish speaks for this write, which failed, and no earlier one.
            state.sessions.ForgetLastPublish();
            SetStatus(status, status::kInvalidStation);
            return 0;
        }

        PublishRequest request;
        request.qos = parsed->qos;
        request.retain = parsed->retain;
        const FormattedTopic resolved = ResolveTopic(FromHostText(address), FromHostText(header));
        request.format = resolved.format;
        const std::optional<MqttTopic> topic = MqttTopic::FromText(resolved.topic);
        if (!topic) {
            state.sessions.ForgetLastPublish();
            host::LogMessage(ComposeRejectionLine(sentences::kPublishRejected, resolved.topic));
            SetStatus(status, status::kPublishRefused);
            return 0;
        }
        const std::u16string value =
            valueRecord != nullptr ? host::GetItemText(valueRecord) : std::u16string();
        std::optional<std::string> valueText;
        if (resolved.format == PayloadFormat::Json) {
            // The document holding the field; a path it cannot be built from was told why.
            valueText = JsonWriteDocument(state, resolved, value);
            if (!valueText) {
                state.sessions.ForgetLastPublish();
                SetStatus(status, status::kPublishRefused);
                return 0;
            }
        } else {
            valueText = HostValueToText(value, resolved.format);
        }
        if (!valueText) {
            state.sessions.ForgetLastPublish();
            SetStatus(status, RefuseWideValue(state, resolved));
            return 0;
        }
        state.wideValueRefusedTopic.reset();
        NoteValueAtHostLimit(state, value, resolved.topic);
        request.valueText = std::move(*valueText);

        const CredentialSource credentials =
            StationCredentialSource(state, kDriverName, std::u16string(stationText));
        const SessionResult published =
            state.sessions.Publish(parsed->Broker(), *topic, request, credentials);
        if (published.outcome == SessionOutcome::PublishRefused) {
            host::LogMessage(ComposeRejectionLine(sentences::kPublishRejected, resolved.topic));
        }
        LogOutcomeCause(published);
        SetStatus(status, StatusFor(published.outcome));
        return published.Succeeded() ? 1 : 0;
    });
}

extern "C" UDRV_API int32_t UDrvWriteItemFinish(int32_t /*ignored*/) {
    return Fenced<int32_t>(0,
                           [] { return TheDriverState().sessions.LastPublishConfirmed() ? 1 : 0; });
}

extern "C" UDRV_API int32_t UDrvWriteGroupStartW(int32_t /*ignored*/) { return 1; }

extern "C" UDRV_API int32_t UDrvWriteGroupFinish(int32_t /*ignored*/) { return 1; }
