#include "platform/module_location.h"

#include <windows.h>

#include <vector>

#include "platform/windows/wide_text.h"

namespace mqttdrv::platform {

std::u16string ThisModuleFolder() {
    HMODULE self = nullptr;
    // Any address inside this module names it; no reference is taken, so nothing to release.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ThisModuleFolder), &self)) {
        return {};
    }
    // Long paths exceed MAX_PATH: grow the buffer until the name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(self, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            const std::wstring path(buffer.data(), length);
            const std::size_t separator = path.find_last_of(L"\\/");
            if (separator == std::wstring::npos) return {};
            return FromWindowsText(path.substr(0, separator + 1));
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace mqttdrv::platform
