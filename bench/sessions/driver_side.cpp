/*
 * Drives the driver through its exported entry points, as a host would, and reads its shared state
 * where those entry points report nothing: the payload cached for each session topic, and a count
 * of publish confirmations. Counting works by swapping the bound sendMessage entry of the driver's
 * API table for a wrapper. The wrapper puts its own success and failure callbacks into each
 * publish; these bump process-wide atomic counters and then chain to the callbacks the driver
 * passed. InstallPublishCounter must run after the driver has opened and bound that table, and
 * CountedPublishes may be read at any time after that.
 */
#include "driver_side.h"

#include <atomic>

#include "driver/driver_state.h"
#include "host_standin.h"
#include "mqtt_driver/udrv.h"

namespace bench {
namespace {

// Totals since installation that are never reset, so callers compare a snapshot taken before a run
// with one taken after.
std::atomic<uint64_t> confirmedPublishes{0};
std::atomic<uint64_t> failedPublishes{0};
// The driver passes the same callbacks with every publish; kept to chain to them.
std::atomic<MQTTAsync_onSuccess*> driverOnSuccess{nullptr};
std::atomic<MQTTAsync_onFailure*> driverOnFailure{nullptr};
// The library entry the table held before the wrapper replaced it; every wrapped call is forwarded
// to it.
decltype(&::MQTTAsync_sendMessage) boundSendMessage = nullptr;

void CountingSuccess(void* context, MQTTAsync_successData* response) {
    confirmedPublishes.fetch_add(1, std::memory_order_relaxed);
    if (MQTTAsync_onSuccess* chained = driverOnSuccess.load()) chained(context, response);
}

void CountingFailure(void* context, MQTTAsync_failureData* response) {
    failedPublishes.fetch_add(1, std::memory_order_relaxed);
    if (MQTTAsync_onFailure* chained = driverOnFailure.load()) chained(context, response);
}

int CountingSendMessage(MQTTAsync handle, const char* destinationName,
                        const MQTTAsync_message* message, MQTTAsync_responseOptions* response) {
    // Without response options there are no callbacks to count, so the call passes straight
    // through.
    if (response == nullptr) return boundSendMessage(handle, destinationName, message, response);
    // A copy, so the driver's own options are left untouched; only the copy's callbacks are
    // replaced, and its context is kept, so the chained callback gets the context the driver set.
    MQTTAsync_responseOptions counted = *response;
    driverOnSuccess.store(response->onSuccess);
    driverOnFailure.store(response->onFailure);
    counted.onSuccess = CountingSuccess;
    counted.onFailure = CountingFailure;
    return boundSendMessage(handle, destinationName, message, &counted);
}

std::vector<std::u16string> Widen(const std::vector<std::string>& texts) {
    std::vector<std::u16string> wide;
    wide.reserve(texts.size());
    for (const auto& text : texts) wide.push_back(hoststandin::FromUtf8(text));
    return wide;
}

}  // namespace

bool OpenDriver(int connectionTimeoutMs, const std::string& clientId) {
    testsupport::SettingsOptions options;
    options.timeoutStartRxMs = connectionTimeoutMs;
    options.clientId = clientId;
    return testsupport::OpenWithDocument(testsupport::SettingsDocument(options)) == 0;
}

std::u16string StationText(int port, int qos) {
    return hoststandin::FromUtf8("127.0.0.1:" + std::to_string(port) + ":" + std::to_string(qos));
}

std::string SessionUri(int port) { return "127.0.0.1:" + std::to_string(port); }

DriverGroup::DriverGroup(int32_t groupId, const std::u16string& station, const std::string& header,
                         const std::vector<std::string>& addresses)
    : groupId_(groupId), addresses_(Widen(addresses)) {
    const std::u16string wideHeader = hoststandin::FromUtf8(header);
    UDrvAddGroupW(groupId_, station.c_str(), wideHeader.c_str(), addresses_.Data(),
                  addresses_.Count());
}

DriverGroup::~DriverGroup() { UDrvRemoveGroup(groupId_); }

std::optional<int32_t> DriverGroup::Start() const {
    int32_t status = -1;
    if (UDrvReadGroupStartEx2(groupId_, &status) != 1) return std::nullopt;
    return status;
}

std::optional<std::string> CachedPayload(const std::string& uri, const std::string& topic) {
    const auto mqttTopic = mqttdrv::MqttTopic::FromText(hoststandin::FromUtf8(topic));
    if (!mqttTopic) return std::nullopt;
    auto value = mqttdrv::TheDriverState().sessions.Table().ReadTopic(uri, mqttTopic->Utf8());
    if (!value || !value->updated) return std::nullopt;
    return std::move(value->payload);
}

bool InstallPublishCounter() {
    // The benchmark instruments the bound table in place; the driver itself never writes it.
    auto& api = const_cast<mqttdrv::MqttApi&>(mqttdrv::TheDriverState().sessions.Api());
    // A second installation must not bind the wrapper to itself, which would make every send call
    // itself again.
    if (api.sendMessage == CountingSendMessage) return true;
    // Before the driver has opened, the table holds nothing to wrap.
    if (api.sendMessage == nullptr) return false;
    boundSendMessage = api.sendMessage;
    api.sendMessage = CountingSendMessage;
    return true;
}

PublishCounts CountedPublishes() { return {confirmedPublishes.load(), failedPublishes.load()}; }

}  // namespace bench
