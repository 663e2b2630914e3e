#include "driver/read_cycle.h"

#include "driver/driver_state.h"
#include "driver/entry_fence.h"
#include "driver/item_address.h"
#include "driver/json_items.h"
#include "driver/session_status.h"
#include "driver/station_credentials.h"
#include "driver/status_codes.h"
#include "host/host_services.h"
#include "host/item_value_record.h"
#include "host/log_sentences.h"
#include "host/rejection_line.h"
#include "mqtt_driver/udrv.h"
#include "platform/clock.h"
#include "text/latin1.h"
#include "text/utf8.h"

namespace mqttdrv {
namespace {

constexpr std::size_t kHostTextLimit = 1024;

// The host keeps texts of up to 81 characters in the record itself; a longer text must be
// announced as such, whichever way it came.
int32_t ValueTypeFor(const std::u16string& text) {
    return text.size() <= static_cast<std::size_t>(udrv::kShortTextLimit)
               ? udrv::kValueTypeShortText
               : udrv::kValueTypeLongText;
}

void FillUpdated(const host::ItemValueRecordView& record, const ReadResult& result) {
    record.SetQuality(udrv::kQualityGood);
    record.SetValueType(ValueTypeFor(result.text));
    host::SetItemText(record.Raw(), result.text);
    record.SetTimeStamp(platform::LocalTimeAsFileTime());
}

void FillFromHost(DriverState& state, const host::ItemValueRecordView& record,
                  const ReadResult* result) {
    record.SetQuality(udrv::kQualityUncertain);
    std::u16string wide;
    uint64_t stamp = platform::LocalTimeAsFileTime();
    DriverTaskInterface* task = state.taskInterface.load();
    if (task != nullptr && result != nullptr) {
        alignas(8) unsigned char scratch[udrv::kItemRecordSize] = {};
        if (host::GetItemValue(task, result->firstId, result->itemIndex, scratch)) {
            const std::u16string own = host::GetItemText(scratch);
            // An 8-bit item hands the host's value back as 8-bit text; a UTF-8 item has no
            // reason to lose the characters beyond U+00FF of the host's own value.
            const bool unicode =
                result->format == PayloadFormat::Utf8 || result->format == PayloadFormat::Json;
            wide = unicode ? PayloadToHostText(WideToUtf8(own), PayloadFormat::Utf8, kHostTextLimit)
                           : WidenText(NarrowText(own), kHostTextLimit);
            stamp = host::ItemValueRecordView(scratch).TimeStamp();
        }
    }
    record.SetValueType(ValueTypeFor(wide));
    host::SetItemText(record.Raw(), wide);
    record.SetTimeStamp(stamp);
}

}  // namespace

int32_t ReadGroupStart(DriverState& state, const ReadItems& items, int32_t* status) {
    // A read over cached values alone must still notice a broker that left writes unanswered.
    state.sessions.TendClients();
    const std::optional<StationConfig> station = ParseStation(items.station);
    if (!station) {
        SetStatus(status, status::kInvalidStation);
        return 0;
    }

    // Looked up only when a connection has to be made: a read over a standing connection does
    // not decrypt the project's configuration file again.
    const CredentialSource credentials =
        StationCredentialSource(state, items.driverName, items.station);
    const BrokerAddress broker = station->Broker();

    static const std::vector<ItemTopic> kNoItems;
    const std::vector<ItemTopic>& topics = items.topics ? *items.topics : kNoItems;
    bool itemRefused = false;
    state.readResults.reserve(topics.size());
    for (std::size_t i = 0; i < topics.size(); ++i) {
        const std::optional<MqttTopic>& topic = topics[i].topic;
        // The topic as typed, for a log line: only ever needed when something was refused.
        const auto typedTopic = [&] {
            return ResolveTopic((*items.addresses)[i], items.header).topic;
        };
        ReadResult result;
        result.firstId = items.firstId;
        result.itemIndex = static_cast<int32_t>(i);
        result.format = topics[i].format;
        if (!topic) {
            // Refused here, for this item alone: sent to a broker it would cost the whole
            // connection, and with it every other item's value.
            host::LogMessage(ComposeRejectionLine(sentences::kSubscriptionRejected, typedTopic()));
            itemRefused = true;
        } else if (std::optional<TopicValue> cached = state.sessions.ReadTopic(broker, *topic)) {
            if (topics[i].format != PayloadFormat::Json) {
                result.text = PayloadToHostText(cached->payload, topics[i].format, kHostTextLimit);
                result.updated = cached->updated ? 1 : 0;
                if (topics[i].format == PayloadFormat::Plain && IsMultiByteUtf8(cached->payload) &&
                    state.utf8HintedTopics.insert(topic->Utf8()).second) {
                    host::LogMessage(Utf8ToWideLenient(
                        "Topic " + topic->Utf8() +
                        ": its payload is UTF-8 text, which an item without a suffix shows byte "
                        "by byte (\"23\xC2\xB0"
                        "C\" as \"23\xC3\x82\xC2\xB0"
                        "C\"); give the item's address the |UTF8 suffix."));
                }
            } else if (cached->updated) {
                // A field that cannot be read leaves the item as if nothing had arrived.
                if (std::optional<std::string> field =
                        ReadJsonItem(state, broker.Uri(), topics[i], *cached, (*items.addresses)[i],
                                     items.header)) {
                    result.text = PayloadToHostText(*field, PayloadFormat::Utf8, kHostTextLimit);
                    result.updated = 1;
                }
            }
        } else {
            const SessionResult subscribed =
                state.sessions.Subscribe(broker, *topic, station->qos, credentials);
            if (subscribed.outcome == SessionOutcome::SubscribeRefused) {
                host::LogMessage(
                    ComposeRejectionLine(sentences::kSubscriptionRejected, typedTopic()));
            }
            LogOutcomeCause(subscribed);
            if (!subscribed.Succeeded()) {
                SetStatus(status, StatusFor(subscribed.outcome));
                return 0;
            }
        }
        state.readResults.push_back(std::move(result));
    }
    if (itemRefused) {
        SetStatus(status, status::kSubscribeRefused);
        return 0;
    }
    if (static_cast<int64_t>(state.readResults.size()) != items.expectedCount) return 0;
    SetStatus(status, status::kSuccess);
    return 1;
}

void ReadGroupFinish(DriverState& state, void* itemValueRecords, int32_t count) {
    if (itemValueRecords != nullptr) {
        for (int32_t j = 0; j < count; ++j) {
            const auto record =
                host::ItemValueRecordView::At(itemValueRecords, static_cast<std::size_t>(j));
            record.SetValueType(udrv::kValueTypeShortText);
            // A count beyond the results of the read start reads nothing past them: such records
            // take the "nothing arrived" path.
            const auto index = static_cast<std::size_t>(j);
            const ReadResult* result =
                index < state.readResults.size() ? &state.readResults[index] : nullptr;
            if (result != nullptr && result->updated != 0) {
                FillUpdated(record, *result);
            } else {
                FillFromHost(state, record, result);
            }
        }
    }
    // Taken and cleared in one step, so a message arriving meanwhile is reported next time.
    const bool updated = state.sessions.TakeTopicsUpdated();
    host::LogMessage(updated ? sentences::kTopicsUpdated : sentences::kNoUpdate);
}

}  // namespace mqttdrv
