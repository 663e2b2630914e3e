// The write cycle.
#include "driver/driver_state.h"
#include "driver/entry_fence.h"
#include "driver/host/host_services.h"
#include "driver/item_address.h"
#include "driver/status_codes.h"
#include "mqtt/publisher.h"
#include "mqtt/text_conversion.h"
#include "mqtt_driver/udrv.h"

using namespace mqttdrv;

extern "C" UDRV_API int32_t UDrvWriteItemStartW(const UDrvChar* station, const UDrvChar* header,
                                                const UDrvChar* address, void* valueRecord,
                                                int32_t* status) {
    return Fenced<int32_t>(0, [&]() -> int32_t {
        DriverState& state = TheDriverState();
        std::optional<StationConfig> parsed = ParseStation(HostText(station));
        if (!parsed) {
            SetStatus(status, status::kInvalidStation);
            return 0;
        }
        state.station = *parsed;
        const std::string value = valueRecord != nullptr ? NarrowText(host::GetItemText(valueRecord)) : std::string();
        const std::string uri = BrokerUri(state.station);
        const FormattedTopic resolved = ResolveTopic(HostText(address), HostText(header));
        return PublishValue(state, uri, resolved.topic, value, resolved.format, status) == 0 ? 1 : 0;
    });
}

extern "C" UDRV_API int32_t UDrvWriteItemFinish(int32_t /*ignored*/) {
    return TheDriverState().lastPublishOk.load() ? 1 : 0;
}

extern "C" UDRV_API int32_t UDrvWriteGroupStartW(int32_t /*ignored*/) { return 1; }

extern "C" UDRV_API int32_t UDrvWriteGroupFinish(int32_t /*ignored*/) { return 1; }
