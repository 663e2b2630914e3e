// The driver side of the measurements, driven in this process through its entry points as a host
// would, with a look into its topic cache and client handles where no entry point reports.
#pragma once

#include <MQTTAsync.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver_fixture.h"

namespace bench {

// UDrvOpenExt2W with a settings document; true on status 0.
bool OpenDriver(int connectionTimeoutMs, const std::string& clientId);

// Station text "127.0.0.1:<port>:<qos>" and the broker URI the driver keys its sessions by.
std::u16string StationText(int port, int qos);
std::string SessionUri(int port);

// A group added with UDrvAddGroupW and removed again by the destructor.
class DriverGroup {
  public:
    DriverGroup(int32_t groupId, const std::u16string& station, const std::string& header,
                const std::vector<std::string>& addresses);
    DriverGroup(const DriverGroup&) = delete;
    DriverGroup& operator=(const DriverGroup&) = delete;
    ~DriverGroup();

    int32_t Id() const { return groupId_; }
    int32_t Count() const { return addresses_.Count(); }
    // UDrvReadGroupStartEx2; the status word, or nothing when the start failed.
    std::optional<int32_t> Start() const;

  private:
    int32_t groupId_;
    testsupport::AddressList addresses_;
};

// The payload the driver's cache holds for a topic of the session, if any arrived.
std::optional<std::string> CachedPayload(const std::string& uri, const std::string& topic);
// The driver learns of each publish confirmation only as a flag; to count them, its bound
// sendMessage entry is wrapped so that every confirmation (or failure) is counted here before the
// driver's own callback runs. Call after the first open (which binds the library).
bool InstallPublishCounter();
struct PublishCounts {
    uint64_t confirmed = 0;
    uint64_t failed = 0;
};
PublishCounts CountedPublishes();

}  // namespace bench
