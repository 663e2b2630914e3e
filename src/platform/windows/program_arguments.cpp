#include "platform/program_arguments.h"

// shellapi.h needs the types of windows.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/windows/wide_text.h"
#include "text/utf8.h"

namespace mqttdrv::platform {

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    wchar_t** const arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> utf8;
    if (arguments == nullptr) return utf8;
    for (int i = 1; i < count; ++i) utf8.push_back(WideToUtf8(FromWindowsText(arguments[i])));
    LocalFree(arguments);
    return utf8;
}

}  // namespace mqttdrv::platform
