// The worksheet entry points: they work on the host's text alone, in any state, and never touch a
// broker or the driver's state.
#include "driver/entry_fence.h"
#include "driver/item_address.h"
#include "host/host_text.h"
#include "mqtt_driver/udrv.h"

namespace mqttdrv {
namespace {

// Results handed back to the host: 0 accepts, 8 rejects an address, 9 rejects a header.
constexpr int32_t kValid = 0;
constexpr int32_t kInvalidAddress = 8;
constexpr int32_t kInvalidHeader = 9;

using host::CopyToHostBuffer;
using host::FromHostText;

// The rejection code picks both what kind of text is checked and the failure result. A valid text
// that the check rewrites is copied back over the host's own buffer.
int32_t ValidateInPlace(UDrvChar* text, int32_t rejection) {
    const std::u16string_view original = FromHostText(text);
    const ItemTextCheck check =
        CheckItemText(original, rejection == kInvalidHeader ? ItemText::Header : ItemText::Address);
    if (!check.valid) return rejection;
    // The rewritten text never grows, so it and its terminator fit where the original was.
    if (check.rewritten && check.rewritten->size() <= original.size()) {
        CopyToHostBuffer(*check.rewritten, text);
    }
    return kValid;
}

// The header when the reference has one, else its address.
const std::u16string& FirstPart(const ItemReference& reference) {
    return reference.header ? *reference.header : reference.address;
}

}  // namespace
}  // namespace mqttdrv

using mqttdrv::Fenced;

extern "C" {

// The header rejection code is also Fenced's fallback value.
UDRV_API int32_t UDrvValidHeaderW(UDrvChar* header) {
    return Fenced(mqttdrv::kInvalidHeader,
                  [&] { return mqttdrv::ValidateInPlace(header, mqttdrv::kInvalidHeader); });
}

UDRV_API int32_t UDrvValidAddressExW(UDrvChar* address) {
    return Fenced(mqttdrv::kInvalidAddress,
                  [&] { return mqttdrv::ValidateInPlace(address, mqttdrv::kInvalidAddress); });
}

// Behaves exactly like UDrvValidAddressExW; the first argument plays no part.
UDRV_API int32_t UDrvValidAddressW(int32_t /*ignored*/, UDrvChar* address) {
    return UDrvValidAddressExW(address);
}

// Splits reference B into the two output buffers. It returns 1 only when the station texts match
// and both references have the same first part, compared as header against header or address
// against address.
UDRV_API int32_t UDrvGetHeaderAddressW(const UDrvChar* stationA, const UDrvChar* referenceA,
                                       const UDrvChar* stationB, const UDrvChar* referenceB,
                                       UDrvChar* headerOut, UDrvChar* addressOut) {
    return Fenced(int32_t{0}, [&]() -> int32_t {
        using namespace mqttdrv;
        const ItemReference a = SplitItemReference(FromHostText(referenceA));
        const ItemReference b = SplitItemReference(FromHostText(referenceB));
        // headerOut is left untouched when B has no header.
        if (b.header) CopyToHostBuffer(*b.header, headerOut);
        CopyToHostBuffer(b.address, addressOut);
        const bool sameStation = FromHostText(stationA) == FromHostText(stationB);
        return sameStation && FirstPart(a) == FirstPart(b) ? 1 : 0;
    });
}

UDRV_API int32_t UDrvCompareAddressW(const UDrvChar* headerA, const UDrvChar* addressA,
                                     const UDrvChar* headerB, const UDrvChar* addressB) {
    return Fenced(int32_t{0}, [&]() -> int32_t {
        using namespace mqttdrv;
        // Headers order first, and the addresses break a tie.
        const int byHeader = CompareItemText(FromHostText(headerA), FromHostText(headerB));
        if (byHeader != 0) return byHeader;
        return CompareItemText(FromHostText(addressA), FromHostText(addressB));
    });
}

}  // extern "C"
