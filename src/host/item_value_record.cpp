/*
 * Gives a view over one host record's raw bytes that writes or reads single fields at fixed
 * offsets with memcpy. The view owns nothing, and the host's record must outlive it.
 */
#include "host/item_value_record.h"

#include <cstring>

#include "mqtt_driver/udrv.h"

namespace mqttdrv::host {

// Record n starts n times kItemRecordSize bytes after the first.
ItemValueRecordView ItemValueRecordView::At(void* records, std::size_t index) {
    return ItemValueRecordView(static_cast<unsigned char*>(records) +
                               index * udrv::kItemRecordSize);
}

void ItemValueRecordView::SetValueType(int32_t type) const {
    std::memcpy(bytes_ + udrv::kItemValueTypeOffset, &type, sizeof type);
}

void ItemValueRecordView::SetQuality(uint16_t quality) const {
    std::memcpy(bytes_ + udrv::kItemQualityOffset, &quality, sizeof quality);
}

// The 64-bit time is stored as two 32-bit halves, low first: 0x0000000100000002 stores low 2, then
// high 1.
void ItemValueRecordView::SetTimeStamp(uint64_t fileTime) const {
    // FILETIME: low half first.
    const auto low = static_cast<uint32_t>(fileTime);
    const auto high = static_cast<uint32_t>(fileTime >> 32);
    std::memcpy(bytes_ + udrv::kItemTimeStampOffset, &low, sizeof low);
    std::memcpy(bytes_ + udrv::kItemTimeStampOffset + 4, &high, sizeof high);
}

// Joins the halves in the same order, so it returns what SetTimeStamp stored.
uint64_t ItemValueRecordView::TimeStamp() const {
    uint32_t low = 0;
    uint32_t high = 0;
    std::memcpy(&low, bytes_ + udrv::kItemTimeStampOffset, sizeof low);
    std::memcpy(&high, bytes_ + udrv::kItemTimeStampOffset + 4, sizeof high);
    return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace mqttdrv::host
