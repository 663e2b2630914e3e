// The project key that adds a second protection layer to stored user names and passwords.
//
// A project folder may hold a data-protection file (<folder>/DataProtection/<user>_<host>.dpf, or
// the shared DataProtectionFile.dpf) that keeps the key of the project's pass phrase, sealed to the
// user account. Without such a file, or when it holds the default key, values are not protected by
// this layer and pass through unchanged; when the file cannot be used, every value comes out as
// "<INVALID_DATA_PROTECTION>". One manager serves one credential look-up and is then dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/os_encryptor.h"

namespace mqttdrv {

enum class ProtectionStatus : int32_t {
    NotLoaded = 0,
    DefaultKey = 1,
    CustomKey = 2,
    CheckBlockEmpty = 3,
    CheckBlockMismatch = 4,
    CheckBlockUnreadable = 6,
    InnerBlockUnreadable = 7,
    InnerIdentifierMismatch = 8,
    FileTooShort = 9,
    FileIdentifierMismatch = 10,
    NoDirectory = 11,
    DirectoryFailed = 14,
};

// Whether a stored value has the form that protection under a project pass phrase gives it.
bool LooksProtectedUnderPassPhrase(std::u16string_view stored);

class DataProtectionManager {
  public:
    DataProtectionManager();

    // Loads the project key from the "DataProtection" folder of `directory` (its first line; the
    // rest is ignored), creating that folder when missing. True when values can be unprotected.
    bool Init(std::u16string_view directory);

    // A stored value to its plain text. With the default key the value is its own plain text,
    // unless it has the form of one protected under a pass phrase: that one cannot be opened.
    // An empty value clears `output` and gives false; any other failure puts
    // "<INVALID_DATA_PROTECTION>" into `output` and gives false.
    bool UnprotectValue(std::u16string_view value, std::u16string& output) const;

    // What Init does with the data-protection file it finds, given the file's bytes instead;
    // for tests. Gives the status that Status() reports from now on.
    ProtectionStatus LoadFileBytes(const std::string& fileBytes);

    bool IsUsable() const;
    ProtectionStatus Status() const { return status_; }

    // For the tools that write these files.
    const std::u16string& KeyText() const { return keyText_; }
    const std::u16string& DefaultKeyText() const { return defaultKeyText_; }
    const std::u16string& DeviceName() const { return deviceName_; }
    const std::u16string& DeviceFilePath() const { return deviceFilePath_; }
    const std::u16string& SharedFilePath() const { return sharedFilePath_; }

  private:
    ProtectionStatus Load();
    ProtectionStatus LoadContent(std::u16string content);
    ProtectionStatus VerifyKey(std::u16string_view candidate) const;
    void BuildDeviceName();

    std::u16string deviceFilePath_;
    std::u16string sharedFilePath_;
    std::u16string deviceName_;
    ProtectionStatus status_ = ProtectionStatus::NotLoaded;
    cryptolibrary::OSEncryptor encryptor_{false};
    std::u16string defaultKeyText_;
    std::u16string customKeyFlag_;
    // Kept from the file as read; they mean nothing here.
    std::u16string reserved_[5];
    std::u16string keyText_;
    std::u16string keyCheckBlock_;
    std::u16string fileContent_;
};

}  // namespace mqttdrv
