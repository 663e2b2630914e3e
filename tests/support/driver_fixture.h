// Helpers for tests that drive the driver through its entry points in this process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_standin.h"
#include "mqtt_driver/udrv.h"
#include "support/udrv_text.h"

namespace testsupport {

struct SettingsOptions {
    int timeoutStartRxMs = 3000;
    int keepAliveSeconds = 60;
    std::string clientId;
    std::string appPath = ".";  // JSON string content (escape backslashes yourself)
    bool driverAuthentication = false;
    std::string extraMembers;  // appended verbatim, starting with a comma
};

// A settings document with every required key.
std::u16string SettingsDocument(const SettingsOptions& options = {});

// UDrvOpenExt2W with SettingsDocument(...); returns the status (0 on success).
int32_t OpenWithDocument(const std::u16string& document);

// Address texts as the host hands them over: an array of zero-terminated pointers.
class AddressList {
  public:
    explicit AddressList(std::vector<std::u16string> addresses);
    const char16_t* const* Data() const { return pointers_.data(); }
    int32_t Count() const { return static_cast<int32_t>(pointers_.size()); }

  private:
    std::vector<std::u16string> addresses_;
    std::vector<const char16_t*> pointers_;
};

struct ReadOutcome {
    int32_t result = 0;
    int32_t status = -99;
};

// One read cycle: UDrvReadGroupStartExW, then UDrvReadGroupFinishExtW into the records (as many
// as the list holds).
ReadOutcome ReadCycle(const std::u16string& station, const std::u16string& header,
                      const AddressList& items, hoststandin::ItemRecordArray& records,
                      int32_t baseNumber = 1);
// Read cycles until record `index` has quality 192, at most `timeoutMs`.
bool ReadUntilGood(const std::u16string& station, const std::u16string& header,
                   const AddressList& items, hoststandin::ItemRecordArray& records,
                   std::size_t index, int timeoutMs = 10000);
// Polls until the log holds `count` copies of `line`, at most `timeoutMs`.
bool WaitForLogLine(const std::string& line, int count = 1, int timeoutMs = 10000);

// The driver's log lines so far, as UTF-8.
std::vector<std::string> LogLinesUtf8();
int CountLogLines(const std::string& line);

}  // namespace testsupport
