// The one place where the host's text meets the driver's: the host hands over UDrvChar text
// (char16_t here, wchar_t on Windows; UTF-16 on both) and the driver works on std::u16string.
#pragma once

#include <string>
#include <string_view>

#include "mqtt_driver/udrv.h"

namespace mqttdrv::host {

static_assert(sizeof(UDrvChar) == sizeof(char16_t), "host text is UTF-16 on every platform");

// A zero-terminated host text as the driver's text; null is the empty text.
std::u16string_view FromHostText(const UDrvChar* text);
// The driver's text for a host service that takes zero-terminated host text.
const UDrvChar* ToHostText(const std::u16string& text);
// Copies text and its terminator into a host buffer; a null buffer is not written.
void CopyToHostBuffer(std::u16string_view text, UDrvChar* buffer);

}  // namespace mqttdrv::host
