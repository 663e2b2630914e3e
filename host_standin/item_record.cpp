/*
 * Wraps the host's 192-byte item records for tests: ItemRecord owns one zeroed record and
 * ItemRecordArray a run of them at the record stride. Fixed fields (value type, quality, time
 * stamp) are copied in and out by memcpy at the udrv offsets, while the value area is handed to
 * StoreText, LoadText, StoreInteger and StoreDouble, which keep long texts in a side map keyed by
 * record address. Both destructors call ForgetRecord so those entries go away with the records.
 * ScriptedTaskInterface answers GetItemValue from a map keyed by (firstId, itemIndex) and counts
 * each call.
 */
#include <cstring>

#include "host_standin.h"
#include "text_utf.h"
#include "value_area.h"

namespace hoststandin {
namespace {

// memcpy rather than a pointer cast, so the offset needs no alignment for T and no aliasing rule
// is broken; bytes are taken in the machine's own order.
template <typename T>
T ReadField(const unsigned char* record, std::size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

template <typename T>
void WriteField(unsigned char* record, std::size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);
}

uint64_t ReadFileTime(const unsigned char* record) {
    const auto low = ReadField<uint32_t>(record, udrv::kItemTimeStampOffset);
    const auto high = ReadField<uint32_t>(record, udrv::kItemTimeStampOffset + 4);
    return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace

// All zeros means value type 0 and value-area kind 0, which LoadText answers with empty text until
// a setter runs.
ItemRecord::ItemRecord() { std::memset(bytes_, 0, sizeof bytes_); }
// Drops any long text kept for this record's address in the side map.
ItemRecord::~ItemRecord() { ForgetRecord(bytes_); }

int32_t ItemRecord::ValueType() const {
    return ReadField<int32_t>(bytes_, udrv::kItemValueTypeOffset);
}
uint16_t ItemRecord::Quality() const {
    return ReadField<uint16_t>(bytes_, udrv::kItemQualityOffset);
}
uint64_t ItemRecord::TimeStamp() const { return ReadFileTime(bytes_); }
// Not const because LoadText takes a non-const record pointer.
std::u16string ItemRecord::Text() { return LoadText(bytes_); }

void ItemRecord::SetText(const std::u16string& text) {
    // The type follows the length alone: 81 units gives short text (3), 82 gives long text (4).
    // StoreText separately chooses inline or stored at 84 units.
    WriteField<int32_t>(bytes_, udrv::kItemValueTypeOffset,
                        text.size() <= static_cast<std::size_t>(udrv::kShortTextLimit)
                            ? udrv::kValueTypeShortText
                            : udrv::kValueTypeLongText);
    StoreText(bytes_, text);
}

void ItemRecord::SetInteger(int32_t value) {
    WriteField<int32_t>(bytes_, udrv::kItemValueTypeOffset, kValueTypeInteger);
    StoreInteger(bytes_, value);
}

void ItemRecord::SetDouble(double value) {
    WriteField<int32_t>(bytes_, udrv::kItemValueTypeOffset, kValueTypeDouble);
    StoreDouble(bytes_, value);
}

void ItemRecord::SetQuality(uint16_t quality) {
    WriteField(bytes_, udrv::kItemQualityOffset, quality);
}

void ItemRecord::SetTimeStamp(uint64_t fileTime) {
    WriteField(bytes_, udrv::kItemTimeStampOffset, static_cast<uint32_t>(fileTime));
    WriteField(bytes_, udrv::kItemTimeStampOffset + 4, static_cast<uint32_t>(fileTime >> 32));
}

// Records follow each other every kItemRecordSize bytes, all zeroed, so record i starts at i *
// 192.
ItemRecordArray::ItemRecordArray(std::size_t count)
    : count_(count), bytes_(count * udrv::kItemRecordSize, 0) {}

ItemRecordArray::~ItemRecordArray() {
    // Releases the long text kept for each record's address.
    for (std::size_t i = 0; i < count_; ++i) ForgetRecord(At(i));
}

// The index is not checked; callers keep it below the count given to the constructor.
int32_t ItemRecordArray::ValueType(std::size_t index) const {
    return ReadField<int32_t>(bytes_.data() + index * udrv::kItemRecordSize,
                              udrv::kItemValueTypeOffset);
}

uint16_t ItemRecordArray::Quality(std::size_t index) const {
    return ReadField<uint16_t>(bytes_.data() + index * udrv::kItemRecordSize,
                               udrv::kItemQualityOffset);
}

uint64_t ItemRecordArray::TimeStamp(std::size_t index) const {
    return ReadFileTime(bytes_.data() + index * udrv::kItemRecordSize);
}

std::u16string ItemRecordArray::Text(std::size_t index) { return LoadText(At(index)); }

bool ScriptedTaskInterface::GetItemValue(int32_t firstId, int32_t itemIndex,
                                         void* itemValueRecord) {
    // The call is counted and remembered before the lookup, so failed requests show up too.
    ++calls_;
    last_ = {firstId, itemIndex};
    const auto it = values_.find({firstId, itemIndex});
    // Unknown pairs and a null record both give false with the record untouched.
    if (it == values_.end() || itemValueRecord == nullptr) return false;
    auto* bytes = static_cast<unsigned char*>(itemValueRecord);
    // The type is always short text here, whatever the stored length; quality is left as it was.
    WriteField<int32_t>(bytes, udrv::kItemValueTypeOffset, udrv::kValueTypeShortText);
    StoreText(itemValueRecord, it->second.first);
    WriteField(bytes, udrv::kItemTimeStampOffset, static_cast<uint32_t>(it->second.second));
    WriteField(bytes, udrv::kItemTimeStampOffset + 4,
               static_cast<uint32_t>(it->second.second >> 32));
    return true;
}

void ScriptedTaskInterface::SetValue(int32_t firstId, int32_t itemIndex, const std::u16string& text,
                                     uint64_t fileTime) {
    // A second call for the same pair replaces the earlier text and time.
    values_[{firstId, itemIndex}] = {text, fileTime};
}

}  // namespace hoststandin
