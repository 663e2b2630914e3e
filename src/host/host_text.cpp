#include "host/host_text.h"

#include <algorithm>

namespace mqttdrv::host {

// Same size and representation, so a reinterpretation is all it takes on both platforms.
std::u16string_view FromHostText(const UDrvChar* text) {
    if (text == nullptr) return {};
    return std::u16string_view(reinterpret_cast<const char16_t*>(text));
}

const UDrvChar* ToHostText(const std::u16string& text) {
    return reinterpret_cast<const UDrvChar*>(text.c_str());
}

void CopyToHostBuffer(std::u16string_view text, UDrvChar* buffer) {
    if (buffer == nullptr) return;
    UDrvChar* end = std::transform(text.begin(), text.end(), buffer,
                                   [](char16_t unit) { return static_cast<UDrvChar>(unit); });
    *end = 0;
}

}  // namespace mqttdrv::host
