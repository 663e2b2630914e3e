// The driver's only way into the host runtime: its loader, item text, log and task object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class DriverTaskInterface;

namespace mqttdrv::host {

// The host's loader; null when the host cannot load the file.
void* LoadLibraryFromHost(const std::u16string& fileName);
// Stores text as the record's value (the caller has set the value type first).
void SetItemText(void* itemValueRecord, const std::u16string& text);
// The most units of a value the host interface hands over; a longer value arrives cut.
constexpr std::size_t kItemTextLimit = 1024;
// The record's value as text, at most kItemTextLimit units.
std::u16string GetItemText(void* itemValueRecord);
// Writes one line to the host's log; callable from any thread.
void LogMessage(std::u16string_view text);
// LogMessage for the driver's fixed ASCII sentences.
void LogMessage(const char* sentence);
// Asks the host for an item's own value; false when the host has none.
bool GetItemValue(DriverTaskInterface* taskInterface, int32_t firstId, int32_t itemIndex,
                  void* itemValueRecord);

}  // namespace mqttdrv::host
