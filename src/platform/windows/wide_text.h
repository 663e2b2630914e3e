// The driver's UTF-16 text as the wide text of the Windows API (wchar_t is 16 bits there).
#pragma once

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace mqttdrv::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

inline std::wstring ToWindowsText(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

inline std::u16string FromWindowsText(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

// UTF-8 (file names of libraries, command lines, console output) and the Windows API's text; an
// ill-formed sequence or an unpaired surrogate becomes U+FFFD, as the system's own conversions do.
inline std::wstring Utf8ToWindowsText(std::string_view utf8) {
    return ToWindowsText(Utf8ToWideLenient(utf8));
}

inline std::string WindowsTextToUtf8(std::wstring_view text) {
    return WideToUtf8(FromWindowsText(text));
}

}  // namespace mqttdrv::platform
