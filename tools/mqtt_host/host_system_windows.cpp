/*
 * Carries out host_system.h on Windows. The driver is loaded with LoadLibraryW from a UTF-8 path
 * turned into UTF-16, and failures come back as the system's own message text. The console's
 * control handler turns the first Ctrl-C, Ctrl-Break or close into one call of the stored stop
 * callback. Paths cross the interface as UTF-8 strings and are handled as wide strings inside,
 * through the two conversion helpers below.
 */
#include <windows.h>

#include <string>

#include "host_system.h"
#include "platform/client_library_name.h"
#include "platform/windows/wide_text.h"

namespace mqtthost {
namespace {

// Set by InstallStopHandler before the handler is registered, and read by OnConsoleControl, which
// Windows runs on a thread of its own.
void (*stopCallback)(int) = nullptr;
// What a POSIX shell reports for a program ended by Ctrl-C (128 + SIGINT), so that scripts see
// the same status on both systems.
constexpr int kInterruptedExitStatus = 130;
// Counts the stop events that have arrived; InterlockedIncrement keeps the count exact when two
// events race.
volatile LONG stopsSeen = 0;

std::wstring Wide(const std::string& utf8) { return mqttdrv::platform::Utf8ToWindowsText(utf8); }

std::string Utf8(const std::wstring& wide) { return mqttdrv::platform::WindowsTextToUtf8(wide); }

// Builds "error N (text)" from the system's message table. Trailing line breaks, spaces and full
// stops are dropped so the text reads well inside parentheses: a message ending in ".\r\n" loses
// all three characters. With no message for the code, only "error N" remains. FormatMessageW
// allocates the buffer, and it must go back through LocalFree.
std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : L"";
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    return "error " + std::to_string(code) + (message.empty() ? "" : " (" + Utf8(message) + ")");
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        // Ctrl-Break and closing the console window count as a stop too, and each hands over 130.
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            // The second request falls through to the default handler, which ends the program.
            if (InterlockedIncrement(&stopsSeen) > 1) return FALSE;
            if (stopCallback != nullptr) stopCallback(kInterruptedExitStatus);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void* LoadDriverLibrary(const std::string& path, std::string& error) {
    const HMODULE library = LoadLibraryW(Wide(path).c_str());
    if (library == nullptr) error = SystemMessage(GetLastError());
    return library;
}

void* FindDriverEntryPoint(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadDriverLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

const char* DriverFileName() { return "MQTT.dll"; }

const char* ClientLibraryFileName() { return mqttdrv::platform::kClientLibraryFile; }

std::string FindOnSearchPath(const std::string& name, std::string& error) {
    // Looks at the files only: loading by name would hand back a module of that name loaded from
    // anywhere, such as the one beside the driver.
    std::wstring found(MAX_PATH, L'\0');
    const DWORD length = SearchPathW(nullptr, Wide(name).c_str(), nullptr,
                                     static_cast<DWORD>(found.size()), found.data(), nullptr);
    // SearchPathW returns the size it needs when the buffer is too small, so a length of MAX_PATH
    // or more means the path did not fit; that case is reported as not found.
    if (length == 0 || length >= found.size()) {
        error = "no such file";
        return {};
    }
    found.resize(length);
    return Utf8(found);
}

const char* SearchPathDescription() {
    return "the program's folder, the system folders, the current folder and PATH";
}

std::string ProgramDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    // GetModuleFileNameW truncates and returns the buffer's size when the path is longer, so the
    // buffer doubles (260, 520, 1040, ...) until the length comes back smaller.
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return ".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? "." : Utf8(path.substr(0, separator));
}

std::string ReadableFile(const std::string& candidate) {
    const std::wstring wide = Wide(candidate);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {};
    }
    std::wstring full(MAX_PATH, L'\0');
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return candidate;
    full.resize(length);
    return Utf8(full);
}

void UseUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

void InstallStopHandler(void (*onStop)(int)) {
    stopCallback = onStop;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// Takes the seconds as UTC, so the fields come out unshifted; gmtime_s returns 0 on success.
bool BreakDownTime(std::time_t seconds, std::tm& fields) {
    return gmtime_s(&fields, &seconds) == 0;
}

}  // namespace mqtthost
