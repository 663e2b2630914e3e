// The worksheet entry points: they work on the host's text alone, in any state, and never touch a
// broker or the driver's state.
#include <algorithm>
#include <string>

#include "driver/entry_fence.h"
#include "driver/item_address.h"
#include "mqtt/text_conversion.h"
#include "mqtt_driver/udrv.h"

namespace mqttdrv {
namespace {

constexpr int32_t kValid = 0;
constexpr int32_t kInvalidAddress = 8;
constexpr int32_t kInvalidHeader = 9;

static_assert(sizeof(UDrvChar) == sizeof(char16_t), "host text is UTF-16");

std::u16string_view Text(const UDrvChar* text) {
    return HostText(reinterpret_cast<const char16_t*>(text));
}

// Copies text and its terminator into a host buffer; a null buffer is not written.
void WriteHostText(UDrvChar* buffer, std::u16string_view text) {
    if (buffer == nullptr) return;
    auto* out = std::copy(text.begin(), text.end(), reinterpret_cast<char16_t*>(buffer));
    *out = u'\0';
}

int32_t ValidateInPlace(UDrvChar* text, int32_t rejection) {
    const std::u16string_view original = Text(text);
    const ItemTextCheck check = CheckItemText(original);
    if (!check.valid) return rejection;
    // The rewritten text never grows, so it and its terminator fit where the original was.
    if (check.rewritten && check.rewritten->size() <= original.size()) {
        WriteHostText(text, *check.rewritten);
    }
    return kValid;
}

std::string FirstPart(const ItemReference& reference) {
    return reference.header ? *reference.header : reference.address;
}

}  // namespace
}  // namespace mqttdrv

using mqttdrv::Fenced;

extern "C" {

UDRV_API int32_t UDrvValidHeaderW(UDrvChar* header) {
    return Fenced(mqttdrv::kInvalidHeader,
                  [&] { return mqttdrv::ValidateInPlace(header, mqttdrv::kInvalidHeader); });
}

UDRV_API int32_t UDrvValidAddressExW(UDrvChar* address) {
    return Fenced(mqttdrv::kInvalidAddress,
                  [&] { return mqttdrv::ValidateInPlace(address, mqttdrv::kInvalidAddress); });
}

UDRV_API int32_t UDrvValidAddressW(int32_t /*ignored*/, UDrvChar* address) {
    return UDrvValidAddressExW(address);
}

UDRV_API int32_t UDrvGetHeaderAddressW(const UDrvChar* stationA, const UDrvChar* referenceA,
                                       const UDrvChar* stationB, const UDrvChar* referenceB,
                                       UDrvChar* headerOut, UDrvChar* addressOut) {
    return Fenced(int32_t{0}, [&]() -> int32_t {
        using namespace mqttdrv;
        const ItemReference a = SplitItemReference(Text(referenceA));
        const ItemReference b = SplitItemReference(Text(referenceB));
        // Widening stops at a zero byte, so nothing longer than the part is ever written.
        if (b.header) WriteHostText(headerOut, WidenText(*b.header, b.header->size()));
        WriteHostText(addressOut, WidenText(b.address, b.address.size()));
        const bool sameStation = Text(stationA) == Text(stationB);
        return sameStation && FirstPart(a) == FirstPart(b) ? 1 : 0;
    });
}

UDRV_API int32_t UDrvCompareAddressW(const UDrvChar* headerA, const UDrvChar* addressA,
                                     const UDrvChar* headerB, const UDrvChar* addressB) {
    return Fenced(int32_t{0}, [&]() -> int32_t {
        using namespace mqttdrv;
        const int byHeader = CompareItemText(Text(headerA), Text(headerB));
        if (byHeader != 0) return byHeader;
        return CompareItemText(Text(addressA), Text(addressB));
    });
}

}  // extern "C"
