// mqtt_host: a command-line host runtime for the MQTT driver. It loads the driver library
// (libMQTT.so, MQTT.dll) by path, opens it with a settings document, registers one group and runs
// read cycles (and optional writes), printing what a host's tag database would receive. See --help.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "driver_binding.h"
#include "host_console.h"
#include "host_standin.h"
#include "host_system.h"
#include "library_report.h"
#include "platform/program_arguments.h"
#include "settings_document.h"
#include "status_explanation.h"
#include "text_file.h"

namespace {

using mqtthost::DriverEntryPoints;
using mqtthost::EscapeText;
using mqtthost::HostConsole;
using mqtthost::HostOptions;
using mqtthost::StatusText;
using mqtthost::TextFile;

// Exit statuses. 0 means every step worked. 1 means the driver could not be found, loaded or
// opened, or a read start or write failed. 2 means a mistake in the command line, worksheet,
// header or addresses.
constexpr int kExitOk = 0;
constexpr int kExitDriverFailure = 1;
constexpr int kExitUsage = 2;
// An interrupted run ends with the status the stop handler hands over (130 for Ctrl-C).

// The host hands the driver at most this many characters of a value.
constexpr std::size_t kHostTextLimit = 1024;
// Open statuses that get a longer explanation on standard error: 1 leads to the client library
// report, and -1 to the report on the refused settings.
constexpr int32_t kStatusBindingFailed = 1;
constexpr int32_t kStatusSettingsRejected = -1;
// The driver read the group's other items all the same: they are shown.
constexpr int32_t kStatusSubscribeRefused = 3;

// The one piece of process-wide mutable state: the exit status of a stop request, set by the stop
// handler (a signal handler, or a thread of its own on Windows), read by the loop; 0 while none
// came. Lock-free, so safe in a signal handler.
std::atomic<int> stopExitStatus{0};
// Compilation fails on a target where this atomic would need a lock.
static_assert(std::atomic<int>::is_always_lock_free);

// Only stores the status, as InstallStopHandler requires. The statuses handed over are never 0, so
// any stored value means a stop.
void OnStop(int exitStatus) { stopExitStatus = exitStatus; }

bool StopRequested() { return stopExitStatus != 0; }

// Host text is UDrvChar (wchar_t on Windows); both it and char16_t are UTF-16 units.
const UDrvChar* HostText(const std::u16string& text) {
    // The pointer is usable only as long as `text` lives and is not changed.
    return reinterpret_cast<const UDrvChar*>(text.c_str());
}
std::u16string FromHostBuffer(const UDrvChar* text) {
    // Copies the driver's buffer up to its first zero unit.
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// Waits up to `ms`, waking early when a stop is requested.
void PauseFor(long ms) {
    // Sleeps in slices of at most 20 ms, so a stop is noticed within about that time; a pause of
    // 1000 ms takes some 50 slices. A pause of 0 or less returns at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!StopRequested() && std::chrono::steady_clock::now() < deadline) {
        const auto left = deadline - std::chrono::steady_clock::now();
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
    }
}

std::string Escape8(const std::string& utf8) { return EscapeText(hoststandin::FromUtf8(utf8)); }

// A zero-terminated buffer the driver may rewrite in place (validation normalises suffixes and
// writes back up to 1023 characters).
std::vector<UDrvChar> EditableText(const std::string& utf8) {
    std::u16string text = hoststandin::FromUtf8(utf8);
    // The buffer holds at least 1024 units, so the driver's write-back of up to 1023 characters
    // plus its terminator fits; a longer input gets its own size plus one. For "abc" the buffer
    // holds a, b, c and 1021 zeros.
    std::vector<UDrvChar> buffer(std::max<std::size_t>(text.size() + 1, 1024), 0);
    std::copy(text.begin(), text.end(), buffer.begin());
    return buffer;
}

// Routes the driver's log to the console for as long as it lives.
class LogToConsole {
  public:
    // The console is captured by reference, so it must outlive this object; main declares it
    // first.
    explicit LogToConsole(HostConsole& console) {
        hoststandin::SetLogObserver([&console](const std::u16string& line) {
            console.Line("log: " + mqtthost::LogLineText(line));
        });
    }
    LogToConsole(const LogToConsole&) = delete;
    LogToConsole& operator=(const LogToConsole&) = delete;
    // Clears the observer so that no log line reaches the console after this object is gone.
    ~LogToConsole() { hoststandin::SetLogObserver({}); }
};

// Performs one run against a loaded driver. It validates the items with the driver, opens it,
// registers one group, and reads in cycles with the writes at their cycle, then closes it. The
// options, entry points and console are held by reference and must outlive the run.
class HostRun {
  public:
    HostRun(const HostOptions& options, const DriverEntryPoints& api, HostConsole& console,
            std::string driverPath)
        : options_(options), api_(api), console_(console), driverPath_(std::move(driverPath)) {}

    int Run() {
        // Validation comes before the open, so the driver checks and normalises header and
        // addresses before any connection. A bad one ends the run with status 2.
        if (!PrepareItems()) return kExitUsage;
        if (!Open()) return kExitDriverFailure;
        // The task interface is handed over only after a successful open and withdrawn after the
        // close, so the driver is not left holding a pointer to task_ once this run ends.
        api_.UDrvSetDriverTaskInterface(&task_);
        RegisterGroup();
        ReadCycles();
        console_.Line("closing the driver");
        api_.UDrvClose();
        api_.UDrvSetDriverTaskInterface(nullptr);
        // A stop request wins over a failure: the status from the stop handler (130 for Ctrl-C)
        // becomes the exit status.
        if (StopRequested()) return stopExitStatus;
        return failed_ ? kExitDriverFailure : kExitOk;
    }

  private:
    bool PrepareItems() {
        if (!options_.station || options_.station->empty()) {
            console_.Error("mqtt_host: no station (--station or a station= line); see --help");
            return false;
        }
        if (options_.addresses.empty()) {
            console_.Error("mqtt_host: no item addresses; see --help");
            return false;
        }
        // The station is taken as given; the header and addresses below are kept in the form the
        // driver wrote back.
        station_ = hoststandin::FromUtf8(*options_.station);
        auto header = EditableText(options_.header.value_or(""));
        if (api_.UDrvValidHeaderW(header.data()) != 0) {
            console_.Error("mqtt_host: invalid header \"" + Escape8(options_.header.value_or("")) +
                           "\" (MQTT wildcards + and # cannot be read or written)");
            return false;
        }
        header_ = FromHostBuffer(header.data());
        for (const auto& address : options_.addresses) {
            auto normalised = Validated(address);
            if (!normalised) return false;
            addresses_.push_back(*normalised);
        }
        for (const auto& write : options_.writes) {
            auto normalised = Validated(write.address);
            if (!normalised) return false;
            writes_.push_back({*normalised, hoststandin::FromUtf8(write.value)});
            // An over-long value only draws a warning; the run goes on.
            if (writes_.back().second.size() > kHostTextLimit) {
                console_.Error("warning: the value for " + EscapeText(*normalised) + " has " +
                               std::to_string(writes_.back().second.size()) +
                               " UTF-16 units; a host hands the driver at most " +
                               std::to_string(kHostTextLimit) + ", so only those are written");
            }
        }
        return true;
    }

    std::optional<std::u16string> Validated(const std::string& address) {
        auto buffer = EditableText(address);
        // A non-zero result is a refusal. On acceptance the buffer holds the driver's normalised
        // address, which the group registration and the writes use.
        if (api_.UDrvValidAddressExW(buffer.data()) != 0) {
            console_.Error("mqtt_host: invalid address \"" + Escape8(address) +
                           "\" (MQTT wildcards + and # cannot be read or written)");
            return std::nullopt;
        }
        return FromHostBuffer(buffer.data());
    }

    bool Open() {
        std::optional<std::string> fileText;
        // With no settings file, the document is built from the options alone.
        if (!options_.settingsFile.empty()) {
            TextFile file = mqtthost::ReadTextFile(options_.settingsFile);
            if (!file.read) {
                console_.Error("mqtt_host: cannot read settings file " + options_.settingsFile);
                return false;
            }
            if (!file.otherEncoding.empty()) {
                console_.Error("mqtt_host: settings file " + options_.settingsFile + " is " +
                               file.otherEncoding + " text; save it as UTF-8");
                return false;
            }
            // This is only a note; the run goes on with file.text.
            if (file.hadByteOrderMark) {
                console_.Error("note: settings file " + options_.settingsFile +
                               ": removed the UTF-8 byte order mark in front (the driver refuses "
                               "it; save the file as UTF-8 without one for a host)");
            }
            fileText = std::move(file.text);
        }
        const std::u16string settings = mqtthost::SettingsDocument(fileText, options_);
        // The driver writes its version into this 64-unit buffer. The version and the driver type
        // are printed even when the open fails.
        UDrvChar version[64] = {};
        int32_t status = 0;
        const int32_t opened = api_.UDrvOpenExt2W(0, HostText(settings), version, &status);
        console_.Line("driver version " + EscapeText(FromHostBuffer(version)) + ", type " +
                      std::to_string(api_.UDrvGetTypeW()));
        // Only a return of 1 means success; on failure the status picks which explanation, if any,
        // follows the failure line.
        if (opened != 1) {
            console_.Error("mqtt_host: open failed, status " + StatusText(status));
            if (status == kStatusSettingsRejected) {
                for (const std::string& line : mqtthost::ExplainRefusedSettings(settings))
                    console_.Error(line);
            } else if (status == kStatusBindingFailed) {
                for (const std::string& line : mqtthost::ExplainClientLibrary(driverPath_))
                    console_.Error(line);
            }
            return false;
        }
        console_.Line("opened, status " + StatusText(status));
        return true;
    }

    // A failed start, on standard error, with what more an ssl:// station suggests.
    void ReportFailure(const std::string& what, int32_t status, const std::string& more = "") {
        // Any call marks the run failed, so it ends with status 1 unless a stop was requested.
        failed_ = true;
        console_.Error(what + ", status " + StatusText(status) + more);
        std::string lower = options_.station.value_or("");
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string hint = mqtthost::TlsStationHint(status);
        if (lower.rfind("ssl:", 0) == 0 && !hint.empty()) console_.Error("  (" + hint + ")");
    }

    void RegisterGroup() {
        std::vector<const UDrvChar*> pointers;
        // The pointers point into addresses_, which is not changed from here on, so they stay
        // valid for this call and for the whole run.
        for (const auto& address : addresses_) pointers.push_back(HostText(address));
        api_.UDrvAddGroupW(options_.groupId, HostText(station_), HostText(header_), pointers.data(),
                           static_cast<int32_t>(pointers.size()));
        console_.Line("group " + std::to_string(options_.groupId) + ": station \"" +
                      EscapeText(station_) + "\", header \"" + EscapeText(header_) + "\", " +
                      std::to_string(addresses_.size()) + " item(s)");
        // The widest escaped address sets the address column's width for every cycle's table.
        for (const auto& address : addresses_)
            width_ = std::max(width_, EscapeText(address).size());
    }

    void ReadCycles() {
        hoststandin::ItemRecordArray records(addresses_.size());
        // A cycle count of 0 means reading until stopped. The last cycle breaks before the pause
        // so the run does not wait for nothing. With 3 cycles and write cycle 2 the run goes:
        // read; read and write; pause; read; end. A write cycle of 0 never matches, as cycles
        // start at 1.
        for (long cycle = 1; !StopRequested() && (options_.cycles == 0 || cycle <= options_.cycles);
             ++cycle) {
            ReadOnce(cycle, records);
            if (cycle == options_.writeCycle) Writes();
            if (options_.cycles != 0 && cycle == options_.cycles) break;
            PauseFor(options_.intervalMs);
        }
        if (StopRequested()) console_.Line("stop requested");
    }

    void ReadOnce(long cycle, hoststandin::ItemRecordArray& records) {
        // The heading first: the driver's log lines of this cycle come under it.
        console_.Line("cycle " + std::to_string(cycle) + ":");
        int32_t status = 0;
        const auto start = std::chrono::steady_clock::now();
        const int32_t started = api_.UDrvReadGroupStartEx2(options_.groupId, &status);
        // How long the host's thread was held: a failed connect should not hold it for long.
        const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        if (started != 1) {
            ReportFailure("cycle " + std::to_string(cycle) + ": read start failed", status,
                          ", after " + std::to_string(heldMs) + " ms");
            // Status 3 means the driver read the group all the same, so the values are still
            // fetched; every other failed start skips the finish.
            if (status != kStatusSubscribeRefused) return;
        }
        api_.UDrvReadGroupFinishExtW(records.Raw(), 0, static_cast<int32_t>(records.Size()));
        std::vector<std::string> shown;
        std::size_t valueWidth = 0;
        // Two passes: the first finds the widest quoted value, and the second pads addresses and
        // values to their widths so the columns line up. With values "1" and "ok" quoted as 3 and
        // 4 characters, both are padded to 4.
        for (std::size_t i = 0; i < records.Size(); ++i) {
            shown.push_back("\"" + EscapeText(records.Text(i)) + "\"");
            valueWidth = std::max(valueWidth, shown.back().size());
        }
        for (std::size_t i = 0; i < records.Size(); ++i) {
            std::string address = EscapeText(addresses_[i]);
            address.resize(std::max(width_, address.size()), ' ');
            shown[i].resize(valueWidth, ' ');
            console_.Line("  " + address + "  " + shown[i] + "  quality " +
                          mqtthost::QualityText(records.Quality(i)) + "  " +
                          mqtthost::FormatFileTime(records.TimeStamp(i)));
            // A host keeps the last good value in its tag and offers it when the driver has none.
            if (records.Quality(i) == udrv::kQualityGood) {
                task_.SetValue(options_.groupId, static_cast<int32_t>(i), records.Text(i),
                               records.TimeStamp(i));
            }
        }
    }

    void Writes() {
        for (const auto& [address, value] : writes_) {
            if (StopRequested()) return;
            hoststandin::ItemRecord record;
            record.SetText(value);
            int32_t status = 0;
            const int32_t started = api_.UDrvWriteItemStartW(
                HostText(station_), HostText(header_), HostText(address), record.Raw(), &status);
            const std::string what =
                "write " + EscapeText(address) + " = \"" + EscapeText(value) + "\": ";
            // A refused start is reported, and the next write is still tried.
            if (started != 1) {
                ReportFailure(what + "refused", status);
                continue;
            }
            // The confirmation comes from the broker on the client library's thread; ask a few
            // times, as a host does on its next scans.
            bool confirmed = false;
            // Polls at most 20 times, 50 ms apart, which is about one second. A stop ends the
            // wait, and a write that is not confirmed is still reported as accepted.
            for (int attempt = 0; attempt < 20 && !confirmed && !StopRequested(); ++attempt) {
                confirmed = api_.UDrvWriteItemFinish(0) == 1;
                if (!confirmed) PauseFor(50);
            }
            console_.Line(what + "accepted, status " + StatusText(status) +
                          (confirmed ? ", confirmed by the broker" : ", not confirmed"));
        }
    }

    const HostOptions& options_;
    const DriverEntryPoints& api_;
    HostConsole& console_;
    std::string driverPath_;
    // Handed to the driver between open and close; it keeps each item's last good value.
    hoststandin::ScriptedTaskInterface task_;
    std::u16string station_;
    std::u16string header_;
    std::vector<std::u16string> addresses_;
    std::vector<std::pair<std::u16string, std::u16string>> writes_;
    // Width of the address column, set by RegisterGroup.
    std::size_t width_ = 0;
    bool failed_ = false;
};

}  // namespace

// Help and version end the run before anything is loaded. A worksheet is read and applied to the
// options before the stop handler, the driver search and the load, so its settings count as if
// given on the command line.
int main(int argc, char** argv) {
    HostConsole console;
    const std::string program = "mqtt_host";
    auto parsed = mqtthost::ParseCommandLine(mqttdrv::platform::ProgramArguments(argc, argv));
    if (!parsed.options) {
        console.Error(program + ": " + parsed.error + "; see --help");
        return kExitUsage;
    }
    HostOptions options = std::move(*parsed.options);
    if (options.help) {
        console.Line(mqtthost::UsageText(program));
        return kExitOk;
    }
    if (options.version) {
        console.Line(mqtthost::VersionText(program));
        return kExitOk;
    }
    if (!options.worksheetFile.empty()) {
        const mqtthost::TextFile worksheet = mqtthost::ReadTextFile(options.worksheetFile);
        std::string error;
        if (!worksheet.read) {
            console.Error(program + ": cannot read worksheet " + options.worksheetFile);
            return kExitUsage;
        }
        if (!worksheet.otherEncoding.empty()) {
            console.Error(program + ": worksheet " + options.worksheetFile + " is " +
                          worksheet.otherEncoding + " text; save it as UTF-8");
            return kExitUsage;
        }
        if (worksheet.hadByteOrderMark) {
            console.Error("note: worksheet " + options.worksheetFile +
                          ": removed the UTF-8 byte order mark in front");
        }
        if (!mqtthost::ApplyWorksheet(worksheet.text, options, error)) {
            console.Error(program + ": worksheet " + options.worksheetFile + ": " + error);
            return kExitUsage;
        }
    }
    // Installed before the driver is loaded, so a Ctrl-C during loading or opening is kept and
    // ends the read loop before its first cycle.
    mqtthost::InstallStopHandler(OnStop);

    std::string driverPath =
        options.driverPath.empty() ? mqtthost::DefaultDriverPath() : options.driverPath;
    if (driverPath.empty()) {
        console.Error(program + ": " + mqtthost::DriverFileName() +
                      " not found next to the program, above it or in ../../lib; use --driver");
        return kExitDriverFailure;
    }
    mqtthost::DriverBinding driver;
    std::string error;
    if (!driver.Load(driverPath, error)) {
        console.Error(program + ": " + error);
        return kExitDriverFailure;
    }
    console.Line("driver " + driverPath);
    // Declared after the driver binding, so it is destroyed first and the observer is cleared
    // before the driver is unloaded. It outlives the run on the next line.
    LogToConsole log(console);
    return HostRun(options, driver.Api(), console, driverPath).Run();
}
