// A station's user name and password from the host project's configuration file.
#pragma once

#include <string>
#include <string_view>

namespace mqttdrv {

struct StationCredentials {
    std::u16string userName;
    std::u16string password;
};

// Made for one look-up and dropped after it, so every look-up sees the files as they are now.
class CredentialProvider {
  public:
    // `driverName` names the file (<baseFolder>/config/<driverName>.qdcf); `baseFolder` is the
    // project folder ("AppPath").
    CredentialProvider(std::u16string driverName, std::u16string baseFolder);

    // True when the file holds an entry for exactly this station; `credentials` then receives its
    // user name and password. Any failure is "not found" and leaves `credentials` alone. Nothing is
    // logged: the values are secrets.
    bool GetCredentials(std::u16string_view station, StationCredentials& credentials) const;

  private:
    std::u16string driverName_;
    std::u16string baseFolder_;
};

}  // namespace mqttdrv
