#include "platform/console_input.h"

#include <windows.h>

#include <cstdio>

#include "text/utf8.h"

namespace mqttdrv::platform {
namespace {

HANDLE StandardInput() { return GetStdHandle(STD_INPUT_HANDLE); }

// Switches console echo off for its lifetime; whole lines are still delivered.
class EchoOff {
  public:
    explicit EchoOff(HANDLE console) : console_(console) {
        if (!GetConsoleMode(console_, &saved_)) return;
        active_ = SetConsoleMode(console_, (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) |
                                               ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) != 0;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (active_) SetConsoleMode(console_, saved_);
    }

  private:
    HANDLE console_;
    DWORD saved_ = 0;
    bool active_ = false;
};

// Typed text arrives as UTF-16; the tools take lines as UTF-8, as on other systems.
std::optional<std::string> ReadConsoleLine(HANDLE console) {
    std::u16string line;
    for (;;) {
        wchar_t unit = 0;
        DWORD n = 0;
        if (!ReadConsoleW(console, &unit, 1, &n, nullptr)) return std::nullopt;
        if (n == 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (unit == L'\n') break;
        line += static_cast<char16_t>(unit);
    }
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    return WideToUtf8(line);
}

// Byte by byte, so nothing after the line is consumed from a pipe that others read on.
std::optional<std::string> ReadByteLine(HANDLE input) {
    std::string line;
    for (;;) {
        char c = 0;
        DWORD n = 0;
        // A pipe whose writer has gone reports an error rather than zero bytes.
        const bool read = ReadFile(input, &c, 1, &n, nullptr) != 0;
        if (!read && GetLastError() != ERROR_BROKEN_PIPE) return std::nullopt;
        if (n == 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

// A character device that has no console mode (NUL, a serial port) is nobody typing.
bool StandardInputIsTerminal() {
    DWORD mode = 0;
    const HANDLE input = StandardInput();
    return GetFileType(input) == FILE_TYPE_CHAR && GetConsoleMode(input, &mode) != 0;
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
    const HANDLE input = StandardInput();
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return std::nullopt;
    if (!StandardInputIsTerminal()) return ReadByteLine(input);
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::optional<std::string> line;
    {
        const EchoOff echoOff(input);
        line = ReadConsoleLine(input);
    }
    // The line end typed was not echoed either.
    std::fputs("\n", stderr);
    return line;
}

}  // namespace mqttdrv::platform
