// Changes to a project configuration file's "driversec" section, written exactly as
// CredentialStore reads it. For the tools that prepare projects; the driver itself only reads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mqttdrv {

class DataProtectionManager;

enum class CredentialFileResult {
    Ok,
    Unreadable,              // the file exists but cannot be read (or is too large)
    NotAConfiguration,       // it does not decrypt to a JSON object with a "driversec" array
    DataProtectionUnusable,  // the project's data-protection file cannot be used to protect values
    EncryptionFailed,
    WriteFailed,
};

struct StoredStation {
    std::u16string station;
    // The user name and password unprotect under the project's current data protection.
    bool readable = false;
};

class CredentialFile {
  public:
    // The file the driver would read for this project and driver name, or a new, empty one at
    // <baseFolder>/config/<driverName>.qdcf when there is none. Other content of an existing file
    // is kept as it is.
    static CredentialFileResult Open(std::u16string_view baseFolder, std::u16string_view driverName,
                                     std::unique_ptr<CredentialFile>& file);
    ~CredentialFile();
    CredentialFile(const CredentialFile&) = delete;
    CredentialFile& operator=(const CredentialFile&) = delete;

    const std::u16string& Path() const;
    bool Exists() const;

    // Entries with a string "station", in file order.
    std::vector<StoredStation> Stations(const DataProtectionManager& dataProtection) const;

    // Stores the user name and password of `station` in the first entry of that station (the one
    // the driver uses), or in a new entry at the end. The values are protected with the project's
    // key when it has one and then with the configuration key.
    CredentialFileResult SetStation(std::u16string_view station, std::u16string_view userName,
                                    std::u16string_view password,
                                    const DataProtectionManager& dataProtection);

    // Removes every entry of `station`; the number removed.
    std::size_t RemoveStation(std::u16string_view station);

    // Writes the file in one step (creating the "config" folder when needed), in the encoding it
    // had (8-bit for a new file).
    CredentialFileResult Save() const;

  private:
    struct Content;
    explicit CredentialFile(std::unique_ptr<Content> content);
    std::unique_ptr<Content> content_;
};

}  // namespace mqttdrv
