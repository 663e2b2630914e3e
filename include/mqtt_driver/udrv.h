/* The driver's binary interface to its host: the 19 entry points, the host's records and the
 * host's task object. Hosts other than ours rely on these layouts; they never change.
 *
 * The driver is a plug-in: a host loads libMQTT.so (MQTT.dll) by path at run time (dlopen,
 * LoadLibraryW) and finds the entry points by name (dlsym, GetProcAddress); it never links it.
 * The declarations below give each entry point's type; the names are listed once in
 * udrv_entry_points.h. Compiles as C (C11 or later) and as C++ (C++11 or later). */
#ifndef MQTT_DRIVER_UDRV_H
#define MQTT_DRIVER_UDRV_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
/* wchar_t is a keyword in C++ only; C has it from stddef.h. */
typedef wchar_t UDrvChar;
/* MQTT.dll's export table is made from the one list of entry-point names (udrv_entry_points.h),
 * so nothing here marks them: programs that link the driver's code statically export nothing. */
#define UDRV_API
#else
#ifndef __cplusplus
/* char16_t is a keyword in C++ only; C has it from uchar.h. */
#include <uchar.h>
#endif
typedef char16_t UDrvChar;
#define UDRV_API __attribute__((visibility("default")))
#endif

/* ItemValueRecord: 192 bytes, little-endian; records in an array follow each other every 192
 * bytes. The value area belongs to the host's services (TarnelSetItemText, TarnelGetItemText);
 * the time stamp is a FILETIME of local time (100 ns since 1601-01-01, low 32 bits first). */
#define UDRV_ITEM_RECORD_SIZE 192
#define UDRV_ITEM_VALUE_TYPE_OFFSET 0 /* int32 */
#define UDRV_ITEM_VALUE_AREA_OFFSET 4
#define UDRV_ITEM_VALUE_AREA_SIZE 172
#define UDRV_ITEM_QUALITY_OFFSET 176    /* uint16 */
#define UDRV_ITEM_TIME_STAMP_OFFSET 180 /* uint32 low, uint32 high */
#define UDRV_VALUE_TYPE_SHORT_TEXT 3    /* text of at most 81 characters */
#define UDRV_VALUE_TYPE_LONG_TEXT 4
#define UDRV_SHORT_TEXT_LIMIT 81
#define UDRV_QUALITY_GOOD 0xC0      /* 192: a message has arrived */
#define UDRV_QUALITY_UNCERTAIN 0x40 /* 64: nothing yet; the host's own value */

/* HostSettingsRecord (UDrvOpenW): at least 540 bytes. */
#define UDRV_HOST_SETTINGS_RECORD_SIZE 540
#define UDRV_HOST_SETTINGS_TIMEOUT_OFFSET 0x14     /* uint16, ms */
#define UDRV_HOST_SETTINGS_CLIENT_ID_OFFSET 0xD0   /* UTF-16, zero-terminated */
#define UDRV_HOST_SETTINGS_KEEP_ALIVE_OFFSET 0x218 /* int32, s */

/* UDrvOpenW and UDrvOpenExt2W write the driver's version text here, zero included. */
#define UDRV_VERSION_BUFFER_UNITS 6

#ifdef __cplusplus
#include <cstddef>

namespace udrv {

constexpr std::size_t kItemRecordSize = UDRV_ITEM_RECORD_SIZE;
constexpr std::size_t kItemValueTypeOffset = UDRV_ITEM_VALUE_TYPE_OFFSET;
constexpr std::size_t kItemValueAreaOffset = UDRV_ITEM_VALUE_AREA_OFFSET;
constexpr std::size_t kItemValueAreaSize = UDRV_ITEM_VALUE_AREA_SIZE;
constexpr std::size_t kItemQualityOffset = UDRV_ITEM_QUALITY_OFFSET;
constexpr std::size_t kItemTimeStampOffset = UDRV_ITEM_TIME_STAMP_OFFSET;

constexpr int32_t kValueTypeShortText = UDRV_VALUE_TYPE_SHORT_TEXT;
constexpr int32_t kValueTypeLongText = UDRV_VALUE_TYPE_LONG_TEXT;
constexpr int kShortTextLimit = UDRV_SHORT_TEXT_LIMIT;

constexpr uint16_t kQualityGood = UDRV_QUALITY_GOOD;
constexpr uint16_t kQualityUncertain = UDRV_QUALITY_UNCERTAIN;

constexpr std::size_t kHostSettingsRecordSize = UDRV_HOST_SETTINGS_RECORD_SIZE;
constexpr std::size_t kHostSettingsTimeoutOffset = UDRV_HOST_SETTINGS_TIMEOUT_OFFSET;
constexpr std::size_t kHostSettingsClientIdOffset = UDRV_HOST_SETTINGS_CLIENT_ID_OFFSET;
constexpr std::size_t kHostSettingsKeepAliveOffset = UDRV_HOST_SETTINGS_KEEP_ALIVE_OFFSET;

}  // namespace udrv

// The host's task object, handed over with UDrvSetDriverTaskInterface. Only the first virtual
// slot is used, so nothing may be declared before it (a virtual destructor would take that slot).
// GetItemValue fills the record with the item's current value and time stamp and returns true,
// or returns false (the record is then ignored); it is called on the thread of a read finish.
class DriverTaskInterface {
  public:
    virtual bool GetItemValue(int32_t firstId, int32_t itemIndex, void* itemValueRecord) = 0;

  protected:
    ~DriverTaskInterface() = default;
};

extern "C" {
#elif !defined(_WIN32)
/* The same object built by hand in C (Itanium C++ ABI, as on Linux): a pointer to a table whose
 * first slot is GetItemValue, called with the object as its first argument. (On 32-bit Windows
 * the driver calls it as a thiscall member function, which C cannot declare.) */
typedef struct UDrvTaskInterfaceTable {
    _Bool (*GetItemValue)(void* self, int32_t firstId, int32_t itemIndex, void* itemValueRecord);
} UDrvTaskInterfaceTable;
typedef struct UDrvTaskInterface {
    const UDrvTaskInterfaceTable* table;
} UDrvTaskInterface;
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
