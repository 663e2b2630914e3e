// The host runtime stand-in: what tests, the command-line host and the demo use to play the host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mqtt_driver/udrv.h"

// The stand-in's own helpers, for tests and tools. On Windows they are exported by name from
// Tarnel.dll and Vostra.dll (built with HOSTSTANDIN_BUILDING) and imported everywhere else.
#if defined(_WIN32)
#if defined(HOSTSTANDIN_BUILDING)
#define HOSTSTANDIN_API __declspec(dllexport)
#else
#define HOSTSTANDIN_API __declspec(dllimport)
#endif
// The host services themselves are exported by ordinal only, through the libraries' .def files.
#define HOSTSTANDIN_SERVICE
#else
#define HOSTSTANDIN_API __attribute__((visibility("default")))
#define HOSTSTANDIN_SERVICE __attribute__((visibility("default")))
#endif

namespace hoststandin {

// --- libTarnel.so / Tarnel.dll: the loader -------------------------------------------------
enum class LoadMode {
    Normal,      // load the requested name
    ReturnNull,  // pretend the host cannot load it
    Redirect,    // load the redirect path (UTF-8) instead of the requested name
};
HOSTSTANDIN_API void SetLoadMode(LoadMode mode, const std::string& redirectPath = {});
HOSTSTANDIN_API int LoadCount();  // calls of TarnelLoadLibrary since the process started
HOSTSTANDIN_API std::u16string LastLoadRequest();

// --- libVostra.so / Vostra.dll: the log ----------------------------------------------------
HOSTSTANDIN_API std::vector<std::u16string> LogLines();
HOSTSTANDIN_API void ClearLog();
// Called for every logged line (on whatever thread logs it); empty function turns it off.
HOSTSTANDIN_API void SetLogObserver(std::function<void(const std::u16string&)> observer);

// --- value area encoding of the stand-in (number values are the host's business) -----------
constexpr int32_t kValueTypeInteger = 1;
constexpr int32_t kValueTypeDouble = 2;

// An ItemValueRecord owned by the test or tool.
class ItemRecord {
  public:
    ItemRecord();
    ItemRecord(const ItemRecord&) = delete;
    ItemRecord& operator=(const ItemRecord&) = delete;
    ~ItemRecord();

    void* Raw() { return bytes_; }
    int32_t ValueType() const;
    uint16_t Quality() const;
    uint64_t TimeStamp() const;  // FILETIME, 100 ns since 1601, local time
    std::u16string Text();       // what TarnelGetItemText gives

    void SetText(const std::u16string& text);  // value type 3 or 4, as the driver would
    void SetInteger(int32_t value);
    void SetDouble(double value);
    void SetQuality(uint16_t quality);
    void SetTimeStamp(uint64_t fileTime);

  private:
    alignas(8) unsigned char bytes_[udrv::kItemRecordSize];
};

// A contiguous array of records, as the host hands them to a read finish.
class ItemRecordArray {
  public:
    explicit ItemRecordArray(std::size_t count);
    ItemRecordArray(const ItemRecordArray&) = delete;
    ItemRecordArray& operator=(const ItemRecordArray&) = delete;
    ~ItemRecordArray();

    void* Raw() { return bytes_.data(); }
    std::size_t Size() const { return count_; }
    void* At(std::size_t index) { return bytes_.data() + index * udrv::kItemRecordSize; }
    int32_t ValueType(std::size_t index) const;
    uint16_t Quality(std::size_t index) const;
    uint64_t TimeStamp(std::size_t index) const;
    std::u16string Text(std::size_t index);

  private:
    std::size_t count_;
    std::vector<unsigned char> bytes_;
};

// Builds the classic fixed-layout settings record.
class HostSettingsRecordBuilder {
  public:
    HostSettingsRecordBuilder& ConnectionTimeoutMs(uint16_t value);
    HostSettingsRecordBuilder& KeepAliveSeconds(int32_t value);
    HostSettingsRecordBuilder& ClientId(const std::u16string& value);
    std::vector<unsigned char> Build() const;

  private:
    uint16_t timeoutMs_ = 0;
    int32_t keepAlive_ = 0;
    std::u16string clientId_;
};

// A task object whose answers a test scripts: (firstId, itemIndex) -> (text, time stamp).
class ScriptedTaskInterface final : public DriverTaskInterface {
  public:
    bool GetItemValue(int32_t firstId, int32_t itemIndex, void* itemValueRecord) override;
    void SetValue(int32_t firstId, int32_t itemIndex, const std::u16string& text,
                  uint64_t fileTime);
    int Calls() const { return calls_; }
    std::pair<int32_t, int32_t> LastRequest() const { return last_; }

  private:
    std::map<std::pair<int32_t, int32_t>, std::pair<std::u16string, uint64_t>> values_;
    int calls_ = 0;
    std::pair<int32_t, int32_t> last_{0, 0};
};

// Text helpers for tests and tools.
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace hoststandin
