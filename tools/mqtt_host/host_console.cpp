/*
 * Prints the host's output and formats the values it shows. HostConsole makes the console use
 * UTF-8 and sends each line through one mutex, so lines from several threads do not mix. The free
 * functions escape UTF-16 text, show FILETIME-style stamps and name quality codes.
 */
#include "host_console.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>

#include "host_system.h"
#include "text/utf8.h"

namespace mqtthost {

HostConsole::HostConsole() { UseUtf8Console(); }

void HostConsole::Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::cout << text << '\n' << std::flush;
}

void HostConsole::Error(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Standard output is flushed first, so when both streams reach the same terminal, earlier
    // lines appear before the error.
    std::cout << std::flush;
    std::cerr << text << '\n' << std::flush;
}

namespace {

// `quoted`: the text is shown between double quotes, so backslashes and quotes are escaped.
std::string ShownText(const std::u16string& text, bool quoted) {
    std::string out;
    out.reserve(text.size());
    // For example, quoted text a"b becomes a\"b, a tab becomes \x09, and U+0085 becomes \x85.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const std::optional<char32_t> cp = mqttdrv::NextCodePoint(text, i);
        char escaped[16];
        if (!cp) {
            // Half a surrogate pair has no UTF-8 form.
            std::snprintf(escaped, sizeof escaped, "\\u{%04x}", static_cast<unsigned>(text[start]));
            out += escaped;
        } else if (quoted && (*cp == U'\\' || *cp == U'"')) {
            out += '\\';
            out += static_cast<char>(*cp);
        } else if (*cp < 0x20 || (*cp >= 0x7F && *cp < 0xA0)) {
            // Control characters would move the cursor or vanish: shown as the byte they were.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(*cp));
            out += escaped;
        } else {
            mqttdrv::AppendUtf8(*cp, out);
        }
    }
    return out;
}

}  // namespace

std::string EscapeText(const std::u16string& text) { return ShownText(text, true); }

std::string LogLineText(const std::u16string& text) { return ShownText(text, false); }

// Takes 100-ns ticks counted from 1601; 0 gives "-". 116444736000000000 is exactly 11644473600
// seconds, so the seconds become 0, which is 1970-01-01 00:00:00.000. A failed breakdown gives
// "?".
std::string FormatFileTime(uint64_t fileTime) {
    if (fileTime == 0) return "-";
    constexpr uint64_t kTicksPerSecond = 10000000;
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
    const auto seconds = static_cast<int64_t>(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970;
    const auto milliseconds = static_cast<unsigned>((fileTime % kTicksPerSecond) / 10000);
    // The stamp is local wall-clock time already: break it down without any zone conversion.
    const auto asTimeT = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (!BreakDownTime(asTimeT, fields)) return "?";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03u",
                  fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                  fields.tm_min, fields.tm_sec, milliseconds);
    return buffer;
}

// Values other than 192, 64 and 0 are shown as the bare number.
std::string QualityText(uint16_t quality) {
    switch (quality) {
        case 192:
            return "192 good";
        case 64:
            return "64 uncertain";
        case 0:
            return "0 bad";
        default:
            return std::to_string(quality);
    }
}

}  // namespace mqtthost
