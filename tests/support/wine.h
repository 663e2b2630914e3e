// Whether the tests run under Wine rather than on Windows itself.
#pragma once

#include <windows.h>

namespace windowstests {

// Wine's ntdll exports its version; Windows' does not.
inline bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace windowstests
