// The driver's UTF-16 text as the wide text of the Windows API (wchar_t is 16 bits there).
#pragma once

#include <string>
#include <string_view>

namespace mqttdrv::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

inline std::wstring ToWindowsText(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

inline std::u16string FromWindowsText(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace mqttdrv::platform
