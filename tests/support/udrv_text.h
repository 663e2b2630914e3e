// The entry points taking char16_t text, so that tests are written once for both systems: the
// host's text type is char16_t on Linux and wchar_t on Windows, the same UTF-16 units under two
// C++ types. On Linux the entry points take char16_t already and nothing is added.
#pragma once

#include "mqtt_driver/udrv.h"

#if defined(_WIN32)
namespace testsupport::udrvtext {

// Only the pointer's type changes: char16_t and the host's 16-bit text type hold the same units,
// so the text passes in place without conversion.
inline const UDrvChar* Host(const char16_t* text) {
    return reinterpret_cast<const UDrvChar*>(text);
}
// The mutable form serves output buffers: the entry point writes its UTF-16 text straight into the
// test's char16_t array.
inline UDrvChar* Host(char16_t* text) { return reinterpret_cast<UDrvChar*>(text); }
// An array of texts is cast as a whole, so the entry point reads each element of the test's array
// as its own text type.
inline const UDrvChar* const* Host(const char16_t* const* texts) {
    return reinterpret_cast<const UDrvChar* const*>(texts);
}

}  // namespace testsupport::udrvtext

// Templates only so that a call passing nothing but null pointers still resolves to the entry
// point itself, which overload resolution prefers to a template.
#define MQTTDRV_TEST_OVERLOAD  \
    template <typename = void> \
    inline

// Each wrapper casts only its text arguments and passes the rest (record, status, counts, group
// numbers) through unchanged, returning the entry point's result. The inner call reaches the entry
// point because the cast arguments have the host's type rather than the template's char16_t
// parameters.
MQTTDRV_TEST_OVERLOAD int32_t UDrvOpenW(int32_t ignored, const void* record, char16_t* version,
                                        int32_t* status) {
    return UDrvOpenW(ignored, record, testsupport::udrvtext::Host(version), status);
}
// settingsJson is read-only input; the entry point fills version through the cast pointer.
MQTTDRV_TEST_OVERLOAD int32_t UDrvOpenExt2W(int32_t ignored, const char16_t* settingsJson,
                                            char16_t* version, int32_t* status) {
    using testsupport::udrvtext::Host;
    return UDrvOpenExt2W(ignored, Host(settingsJson), Host(version), status);
}
MQTTDRV_TEST_OVERLOAD int32_t UDrvValidHeaderW(char16_t* header) {
    return UDrvValidHeaderW(testsupport::udrvtext::Host(header));
}
MQTTDRV_TEST_OVERLOAD int32_t UDrvValidAddressW(int32_t ignored, char16_t* address) {
    return UDrvValidAddressW(ignored, testsupport::udrvtext::Host(address));
}
MQTTDRV_TEST_OVERLOAD int32_t UDrvValidAddressExW(char16_t* address) {
    return UDrvValidAddressExW(testsupport::udrvtext::Host(address));
}
// headerOut and addressOut are output buffers, filled through the cast pointers into the caller's
// char16_t arrays.
MQTTDRV_TEST_OVERLOAD int32_t UDrvGetHeaderAddressW(const char16_t* stationA,
                                                    const char16_t* referenceA,
                                                    const char16_t* stationB,
                                                    const char16_t* referenceB, char16_t* headerOut,
                                                    char16_t* addressOut) {
    using testsupport::udrvtext::Host;
    return UDrvGetHeaderAddressW(Host(stationA), Host(referenceA), Host(stationB), Host(referenceB),
                                 Host(headerOut), Host(addressOut));
}
MQTTDRV_TEST_OVERLOAD int32_t UDrvCompareAddressW(const char16_t* headerA, const char16_t* addressA,
                                                  const char16_t* headerB,
                                                  const char16_t* addressB) {
    using testsupport::udrvtext::Host;
    return UDrvCompareAddressW(Host(headerA), Host(addressA), Host(headerB), Host(addressB));
}
// addresses holds count texts; the array itself is passed, not rebuilt.
MQTTDRV_TEST_OVERLOAD int32_t UDrvAddGroupW(int32_t groupId, const char16_t* station,
                                            const char16_t* header,
                                            const char16_t* const* addresses, int32_t count) {
    using testsupport::udrvtext::Host;
    return UDrvAddGroupW(groupId, Host(station), Host(header), Host(addresses), count);
}
// status and baseNumber pass through untouched.
MQTTDRV_TEST_OVERLOAD int32_t UDrvReadGroupStartExW(const char16_t* station, const char16_t* header,
                                                    const char16_t* const* addresses, int32_t count,
                                                    int32_t* status, int32_t baseNumber) {
    using testsupport::udrvtext::Host;
    return UDrvReadGroupStartExW(Host(station), Host(header), Host(addresses), count, status,
                                 baseNumber);
}
// valueRecord passes through as an untyped pointer; only station, header and address are text.
MQTTDRV_TEST_OVERLOAD int32_t UDrvWriteItemStartW(const char16_t* station, const char16_t* header,
                                                  const char16_t* address, void* valueRecord,
                                                  int32_t* status) {
    using testsupport::udrvtext::Host;
    return UDrvWriteItemStartW(Host(station), Host(header), Host(address), valueRecord, status);
}

#undef MQTTDRV_TEST_OVERLOAD
#endif
