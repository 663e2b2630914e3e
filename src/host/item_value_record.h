// The fields of the host's ItemValueRecord that the driver writes or reads itself; the value area
// is touched only through the host's item-text services.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mqttdrv::host {

class ItemValueRecordView {
  public:
    explicit ItemValueRecordView(void* record) : bytes_(static_cast<unsigned char*>(record)) {}
    // Record `index` of an array the host laid out 192 bytes apart.
    static ItemValueRecordView At(void* records, std::size_t index);

    void* Raw() const { return bytes_; }
    void SetValueType(int32_t type) const;
    void SetQuality(uint16_t quality) const;
    void SetTimeStamp(uint64_t fileTime) const;
    uint64_t TimeStamp() const;

  private:
    unsigned char* bytes_;
};

}  // namespace mqttdrv::host
