// What the command-line host prints: lines from any thread, and the host's view of values.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace mqtthost {

// Standard output shared by the main thread and the driver's log (which may come from the client
// library's thread): whole lines, flushed at once so a pipe sees them as they happen.
class HostConsole {
  public:
    HostConsole();
    void Line(const std::string& text);
    void Error(const std::string& text);  // to standard error

  private:
    std::mutex mutex_;
};

// Text as UTF-8; '\' and '"' escaped, control characters as \xNN, half a surrogate pair as
// \u{NNNN}.
std::string EscapeText(const std::u16string& text);
// A line of the driver's log as it is (Windows paths and quoted names stay readable); only
// control characters are escaped.
std::string LogLineText(const std::u16string& text);

// FILETIME (100 ns since 1601-01-01, already local time) as "YYYY-MM-DD HH:MM:SS.mmm"; "-" for 0.
std::string FormatFileTime(uint64_t fileTime);

std::string QualityText(uint16_t quality);  // "192 good", "64 uncertain", ...

}  // namespace mqtthost
