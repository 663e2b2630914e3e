/*
 * Thin adapters between the driver's UTF-16 strings and the host's exported functions. Texts go
 * out as terminated buffers, item text comes back through a bounded buffer, and item values are
 * asked of the task interface only when one is set.
 */
#include "driver/host/host_services.h"

#include "mqtt_driver/host_services_abi.h"
#include "mqtt_driver/udrv.h"

namespace mqttdrv::host {
namespace {

// The host's item text buffers are 1025 units, terminator included.
constexpr int kItemTextCapacity = 1025;

}  // namespace

void* LoadLibraryFromHost(const std::u16string& fileName) {
    return TarnelLoadLibrary(reinterpret_cast<const UDrvChar*>(fileName.c_str()));
}

void SetItemText(void* itemValueRecord, const std::u16string& text) {
    TarnelSetItemText(itemValueRecord, reinterpret_cast<const UDrvChar*>(text.c_str()));
}

std::u16string GetItemText(void* itemValueRecord) {
    // Zero-filled and handed over with its full capacity; forcing the last unit to zero afterwards
    // caps the returned string at 1024 units.
    UDrvChar buffer[kItemTextCapacity] = {};
    TarnelGetItemText(itemValueRecord, buffer, kItemTextCapacity);
    buffer[kItemTextCapacity - 1] = 0;  // never trust the host to terminate
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

void LogMessage(std::u16string_view text) {
    const std::u16string line(text);
    VostraLogMessage(reinterpret_cast<const UDrvChar*>(line.c_str()));
}

void LogMessage(const char* sentence) {
    std::u16string line;
    // Widens each byte on its own as Latin-1, so byte 0xE9 becomes U+00E9. A null sentence still
    // logs, as an empty line.
    for (const char* p = sentence; p != nullptr && *p != '\0'; ++p) {
        line += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    LogMessage(line);
}

bool GetItemValue(DriverTaskInterface* taskInterface, int32_t firstId, int32_t itemIndex,
                  void* itemValueRecord) {
    // Without a task interface no value can be fetched, so the answer is false.
    if (taskInterface == nullptr) return false;
    return taskInterface->GetItemValue(firstId, itemIndex, itemValueRecord);
}

}  // namespace mqttdrv::host
