// UTF-16 <-> UTF-8 for the stand-in's own use (file names, printing), and the host's text type.
#pragma once

#include <string>

#include "mqtt_driver/udrv.h"

namespace hoststandin {

// Host text is wchar_t on Windows and char16_t elsewhere; both are UTF-16. Null is empty text.
inline std::u16string FromHostText(const UDrvChar* text) {
    std::u16string copy;
    if (text != nullptr) {
        for (const UDrvChar* unit = text; *unit != 0; ++unit) copy += static_cast<char16_t>(*unit);
    }
    return copy;
}

std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace hoststandin
