/*
 * Wraps each host service, converting the driver's u16string to and from host text. GetItemText
 * reads into a fixed buffer of kItemTextLimit plus one units, so a value comes back at most 1024
 * units long.
 */
#include "host/host_services.h"

#include "host/host_text.h"
#include "mqtt_driver/host_services_abi.h"
#include "mqtt_driver/udrv.h"
#include "text/latin1.h"

namespace mqttdrv::host {
namespace {

// The host's item text buffers are 1025 units, terminator included.
constexpr int kItemTextCapacity = static_cast<int>(kItemTextLimit) + 1;

}  // namespace

void* LoadLibraryFromHost(const std::u16string& fileName) {
    return TarnelLoadLibrary(ToHostText(fileName));
}

void SetItemText(void* itemValueRecord, const std::u16string& text) {
    TarnelSetItemText(itemValueRecord, ToHostText(text));
}

std::u16string GetItemText(void* itemValueRecord) {
    UDrvChar buffer[kItemTextCapacity] = {};
    TarnelGetItemText(itemValueRecord, buffer, kItemTextCapacity);
    // Forcing the last unit to zero bounds FromHostText's scan even when the host fills the whole
    // buffer.
    buffer[kItemTextCapacity - 1] = 0;  // never trust the host to terminate
    return std::u16string(FromHostText(buffer));
}

void LogMessage(std::u16string_view text) {
    const std::u16string line(text);
    VostraLogMessage(ToHostText(line));
}

// A null sentence logs an empty line.
void LogMessage(const char* sentence) { LogMessage(WidenAll(sentence == nullptr ? "" : sentence)); }

bool GetItemValue(DriverTaskInterface* taskInterface, int32_t firstId, int32_t itemIndex,
                  void* itemValueRecord) {
    // A missing task object is reported as "no value" rather than called.
    if (taskInterface == nullptr) return false;
    return taskInterface->GetItemValue(firstId, itemIndex, itemValueRecord);
}

}  // namespace mqttdrv::host
