#include "driver_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "host_standin.h"

namespace testsupport {
namespace {

// Every test ends by closing the driver, as a host does before it exits: the client library's
// threads must not still be calling back (and logging into the host stand-in) while the
// process's static objects are destroyed.
class CloseDriverAtEnd : public ::testing::Environment {
  public:
    // Runs once after every test has finished, before the process's static objects are destroyed.
    void TearDown() override { UDrvClose(); }
};
// Registration happens in the initializer of a namespace-scope constant, so it takes effect during
// static initialization; gtest takes ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const kCloseDriverAtEnd =
    ::testing::AddGlobalTestEnvironment(new CloseDriverAtEnd);

}  // namespace

std::u16string SettingsDocument(const SettingsOptions& options) {
    // clientId and appPath are placed between quotes exactly as given, so they must already be
    // valid JSON string content. extraMembers goes after AppPath and before the closing brace.
    const std::string json =
        "{\"CallOldInterrupt\":0,\"EnableIR\":0,\"BaudRate\":9600,\"Long1\":" +
        std::to_string(options.keepAliveSeconds) +
        ",\"Long2\":0,"
        "\"ControlRts\":0,\"DataBits\":8,\"Parity\":0,\"Port\":1,\"Retries\":3,\"StopBits\":1,"
        "\"VerifyCts\":0,\"CustomSerialPort\":\"\",\"Station\":\"\",\"Str1\":\"" +
        options.clientId +
        "\",\"Str2\":\"\",\"RxBufLen\":1024,\"TimeoutCts\":0,\"TimeoutEndRx\":0,\"TimeoutRxChar\":"
        "0,"
        "\"TimeoutStartRx\":" +
        std::to_string(options.timeoutStartRxMs) +
        ",\"TxBufLen\":1024,\"DriverAuthentication\":\"" +
        (options.driverAuthentication ? "1" : "0") + "\",\"AppPath\":\"" + options.appPath + "\"" +
        options.extraMembers + "}";
    // The driver's open call takes UTF-16 text.
    return hoststandin::FromUtf8(json);
}

// status starts at -99, so a call that never writes it still returns a non-zero value. The
// 16-character version buffer receives the driver's version text, which is discarded.
int32_t OpenWithDocument(const std::u16string& document) {
    char16_t version[16] = {};
    int32_t status = -99;
    UDrvOpenExt2W(0, document.c_str(), version, &status);
    return status;
}

// The pointers are taken from the strings already owned by this object, and addresses_ is never
// changed afterwards, so Data() stays usable for as long as the list lives.
AddressList::AddressList(std::vector<std::u16string> addresses) : addresses_(std::move(addresses)) {
    for (const auto& address : addresses_) pointers_.push_back(address.c_str());
}

ReadOutcome ReadCycle(const std::u16string& station, const std::u16string& header,
                      const AddressList& items, hoststandin::ItemRecordArray& records,
                      int32_t baseNumber) {
    ReadOutcome outcome;
    // The finish call runs whatever the start call returned, so the records are always filled for
    // as many entries as records.Size() gives.
    outcome.result = UDrvReadGroupStartExW(station.c_str(), header.c_str(), items.Data(),
                                           items.Count(), &outcome.status, baseNumber);
    UDrvReadGroupFinishExtW(records.Raw(), 0, static_cast<int32_t>(records.Size()));
    return outcome;
}

bool ReadUntilGood(const std::u16string& station, const std::u16string& header,
                   const AddressList& items, hoststandin::ItemRecordArray& records,
                   std::size_t index, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        ReadCycle(station, header, items, records);
        // 0xC0 is quality 192. Each try reruns the whole read cycle, with 20 ms between tries.
        if (records.Quality(index) == 0xC0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// After the deadline the log is checked once more, so a line that arrives during the last 10 ms
// sleep still counts.
bool WaitForLogLine(const std::string& line, int count, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (CountLogLines(line) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return CountLogLines(line) >= count;
}

std::vector<std::string> LogLinesUtf8() {
    std::vector<std::string> lines;
    for (const auto& line : hoststandin::LogLines()) lines.push_back(hoststandin::ToUtf8(line));
    return lines;
}

// Only whole lines that equal `line` exactly are counted; a longer line that contains it is not.
int CountLogLines(const std::string& line) {
    const auto lines = LogLinesUtf8();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace testsupport
