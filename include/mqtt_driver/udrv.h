// The driver's binary interface to its host: the 19 entry points, the host's records and the
// host's task object. Hosts other than ours rely on these layouts; they never change.
#ifndef MQTT_DRIVER_UDRV_H
#define MQTT_DRIVER_UDRV_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#endif

#if defined(_WIN32)
typedef wchar_t UDrvChar;
/* MQTT.dll's export table is made from the one list of entry-point names (udrv_entry_points.h),
 * so nothing here marks them: programs that link the driver's code statically export nothing. */
#define UDRV_API
#else
typedef char16_t UDrvChar;
#define UDRV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
namespace udrv {

// ItemValueRecord: 192 bytes; value area 4..175 belongs to the host's services.
constexpr std::size_t kItemRecordSize = 192;
constexpr std::size_t kItemValueTypeOffset = 0;
constexpr std::size_t kItemValueAreaOffset = 4;
constexpr std::size_t kItemValueAreaSize = 172;
constexpr std::size_t kItemQualityOffset = 176;
constexpr std::size_t kItemTimeStampOffset = 180;

constexpr int32_t kValueTypeShortText = 3;  // text of at most 81 characters
constexpr int32_t kValueTypeLongText = 4;
constexpr int kShortTextLimit = 81;

constexpr uint16_t kQualityGood = 0xC0;
constexpr uint16_t kQualityUncertain = 0x40;

// HostSettingsRecord: at least 540 bytes.
constexpr std::size_t kHostSettingsRecordSize = 540;
constexpr std::size_t kHostSettingsTimeoutOffset = 0x14;     // uint16, ms
constexpr std::size_t kHostSettingsClientIdOffset = 0xD0;    // UTF-16, zero-terminated
constexpr std::size_t kHostSettingsKeepAliveOffset = 0x218;  // int32, s

}  // namespace udrv

// The host's task object. Only the first virtual slot is used, so nothing may be declared before
// it (a virtual destructor would take that slot).
class DriverTaskInterface {
  public:
    virtual bool GetItemValue(int32_t firstId, int32_t itemIndex, void* itemValueRecord) = 0;

  protected:
    ~DriverTaskInterface() = default;
};

extern "C" {
#endif

UDRV_API int32_t UDrvOpenW(int32_t ignored, const void* hostSettingsRecord, UDrvChar* version,
                           int32_t* status);
UDRV_API int32_t UDrvOpenExt2W(int32_t ignored, const UDrvChar* settingsJson, UDrvChar* version,
                               int32_t* status);
UDRV_API void UDrvClose(void);
UDRV_API int32_t UDrvGetTypeW(void);
UDRV_API void* UDrvSetDriverTaskInterface(void* taskInterface);
UDRV_API int32_t UDrvValidHeaderW(UDrvChar* header);
UDRV_API int32_t UDrvValidAddressW(int32_t ignored, UDrvChar* address);
UDRV_API int32_t UDrvValidAddressExW(UDrvChar* address);
UDRV_API int32_t UDrvGetHeaderAddressW(const UDrvChar* stationA, const UDrvChar* referenceA,
                                       const UDrvChar* stationB, const UDrvChar* referenceB,
                                       UDrvChar* headerOut, UDrvChar* addressOut);
UDRV_API int32_t UDrvCompareAddressW(const UDrvChar* headerA, const UDrvChar* addressA,
                                     const UDrvChar* headerB, const UDrvChar* addressB);
UDRV_API int32_t UDrvAddGroupW(int32_t groupId, const UDrvChar* station, const UDrvChar* header,
                               const UDrvChar* const* addresses, int32_t count);
UDRV_API void UDrvRemoveGroup(int32_t groupId);
UDRV_API int32_t UDrvReadGroupStartExW(const UDrvChar* station, const UDrvChar* header,
                                       const UDrvChar* const* addresses, int32_t count,
                                       int32_t* status, int32_t baseNumber);
UDRV_API int32_t UDrvReadGroupStartEx2(int32_t groupId, int32_t* status);
UDRV_API int32_t UDrvReadGroupFinishExtW(void* itemValueRecords, int32_t ignored, int32_t count);
UDRV_API int32_t UDrvWriteItemStartW(const UDrvChar* station, const UDrvChar* header,
                                     const UDrvChar* address, void* valueRecord, int32_t* status);
UDRV_API int32_t UDrvWriteItemFinish(int32_t ignored);
UDRV_API int32_t UDrvWriteGroupStartW(int32_t ignored);
UDRV_API int32_t UDrvWriteGroupFinish(int32_t ignored);

#ifdef __cplusplus
}
#endif

#endif
