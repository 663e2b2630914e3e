// A station's user name and password from the host project's configuration file.
#pragma once

#include <string>
#include <string_view>

namespace mqttdrv {

struct StationCredentials {
    std::u16string userName;
    std::u16string password;
};

// What a look-up came to; everything but Found leaves the connection without credentials.
enum class CredentialLookupOutcome {
    Found,
    NoProjectFolder,          // AppPath is empty or names no folder
    NoConfigurationFile,      // no <AppPath>/config/<driver>.qdcf
    FileUnusable,             // unreadable, not under the configuration key, or no "driversec"
    NoEntry,                  // no entry for exactly this station
    EntryIncomplete,          // the entry lacks "username" or "password"
    UserProtectionFailed,     // the project's data-protection file does not open for this user
    ProjectProtectionFailed,  // the values were sealed under another project key
    // The values were sealed under a pass phrase, but the project's data-protection file is
    // missing or holds the default key.
    PassPhraseKeyMissing,
};

struct CredentialLookup {
    CredentialLookupOutcome outcome = CredentialLookupOutcome::NoEntry;
    StationCredentials credentials;  // filled when Found
    std::u16string filePath;         // the configuration file looked at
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
    // The same look-up, telling why nothing was found. Values that the data protection cannot
    // open are not handed out at all (GetCredentials hands out the invalid marker).
    CredentialLookup LookUp(std::u16string_view station) const;

  private:
    std::u16string driverName_;
    std::u16string baseFolder_;
};

}  // namespace mqttdrv
