// The project configuration file with its "driversec" section: finding, decoding and searching it.
// The file is hexadecimal text under the configuration key (8-bit, or UTF-16 LE after an FF FE
// mark) of a JSON document whose "driversec" array lists, per station string, a user name and a
// password, each under the configuration key and then the project's data protection.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/credential_provider.h"
#include "config/wide_json.h"

namespace mqttdrv {

class DataProtectionManager;

// Member names of the file's JSON document; the writer and the reader must agree on them.
inline constexpr char16_t kCredentialSection[] = u"driversec";
inline constexpr char16_t kStationMember[] = u"station";
inline constexpr char16_t kUserNameMember[] = u"username";
inline constexpr char16_t kPasswordMember[] = u"password";

// A member of a JSON object as a string; nothing when `object` is not an object or the member is
// missing or of another type.
std::optional<std::u16string_view> StringMember(const JsonValue& object, const char16_t* name);

// Files beyond this size are not configuration files and are not read.
inline constexpr std::size_t kMaxConfigurationFileSize = 64u * 1024u * 1024u;

// <baseFolder>/config/<driverName>.qdcf, joined as given.
std::u16string ConfigurationFilePath(std::u16string_view baseFolder,
                                     std::u16string_view driverName);

// The file to read: the exact path when it exists, else (on case-sensitive file systems, where
// "MQTT" and "mqtt" name different files) the file in the same folder whose name matches ignoring
// letter case, the first in sorted order when several do. Nothing when there is none.
std::optional<std::u16string> FindConfigurationFile(std::u16string_view baseFolder,
                                                    std::u16string_view driverName);

struct ConfigurationText {
    std::u16string text;
    bool utf16 = false;  // the file began with FF FE
};

// The file's bytes as text: UTF-16 LE after an FF FE mark (ending at the first zero unit), else one
// character per byte (ending at the first zero byte). Nothing for UTF-16 content of odd length.
std::optional<ConfigurationText> DecodeConfigurationBytes(const std::string& bytes);

// What a look-up does with the decoded text of the file: decrypts it with the configuration key,
// parses the JSON and searches its "driversec" section as CredentialStore::LookUp describes. A
// text that is not such a document finds nothing.
bool FindStationCredentials(std::u16string_view fileText, std::u16string_view station,
                            const DataProtectionManager& dataProtection,
                            StationCredentials& credentials);

class CredentialStore {
  public:
    // Also sets up the project's data protection, whether or not the file exists.
    CredentialStore(std::u16string_view baseFolder, std::u16string_view driverName);
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // The first entry whose station equals `station` exactly. Elements that are not objects and
    // entries whose "station" is missing or not a string are skipped; a matching entry whose
    // "username" or "password" is missing or not a string gives not found.
    bool LookUp(std::u16string_view station, StationCredentials& credentials) const;
    // The same look-up, telling why nothing was found.
    CredentialLookup Explain(std::u16string_view station) const;

  private:
    std::unique_ptr<DataProtectionManager> dataProtection_;
    // Empty when no such file exists.
    std::u16string configurationFilePath_;
    std::u16string baseFolder_;
    std::u16string driverName_;
};

}  // namespace mqttdrv
