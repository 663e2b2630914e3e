#include "config/credential_store.h"

#include <algorithm>
#include <vector>

#include "config/wide_json.h"
#include "crypto/config_key.h"
#include "crypto/data_protection_manager.h"
#include "platform/files.h"
#include "text/ascii_case.h"
#include "text/latin1.h"
#include "text/utf16le.h"

namespace mqttdrv {
namespace {

constexpr char16_t kConfigFolder[] = u"/config/";
constexpr char16_t kConfigExtension[] = u".qdcf";

// A stored credential: configuration key first, then the project's data protection. A value that
// decrypts to nothing is the empty text; one the data protection rejects is the invalid marker.
std::u16string UnprotectCredential(std::u16string_view stored,
                                   const DataProtectionManager& dataProtection) {
    std::u16string decrypted;
    DecryptWithConfigKey(stored, decrypted);
    std::u16string plain;
    dataProtection.UnprotectValue(decrypted.c_str(), plain);
    return plain;
}

// The first entry of the "driversec" section whose station is `station`.
bool FindInSection(const JsonDocument& document, std::u16string_view station,
                   const DataProtectionManager& dataProtection, StationCredentials& credentials) {
    const auto section = document.FindMember(kCredentialSection);
    if (section == document.MemberEnd() || !section->value.IsArray()) return false;

    for (const JsonValue& entry : section->value.GetArray()) {
        const std::optional<std::u16string_view> entryStation = StringMember(entry, kStationMember);
        if (!entryStation || *entryStation != station) continue;

        const std::optional<std::u16string_view> userName = StringMember(entry, kUserNameMember);
        const std::optional<std::u16string_view> password = StringMember(entry, kPasswordMember);
        if (!userName || !password) return false;
        StationCredentials found{UnprotectCredential(*userName, dataProtection),
                                 UnprotectCredential(*password, dataProtection)};
        credentials = std::move(found);
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::u16string_view> StringMember(const JsonValue& object, const char16_t* name) {
    if (!object.IsObject()) return std::nullopt;
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsString()) return std::nullopt;
    return std::u16string_view(member->value.GetString(), member->value.GetStringLength());
}

std::u16string ConfigurationFilePath(std::u16string_view baseFolder,
                                     std::u16string_view driverName) {
    return std::u16string(baseFolder) + kConfigFolder + std::u16string(driverName) +
           kConfigExtension;
}

std::optional<std::u16string> FindConfigurationFile(std::u16string_view baseFolder,
                                                    std::u16string_view driverName) {
    const std::u16string exact = ConfigurationFilePath(baseFolder, driverName);
    if (platform::FileExists(exact)) return exact;

    const std::u16string folder = std::u16string(baseFolder) + kConfigFolder;
    const std::u16string wanted = std::u16string(driverName) + kConfigExtension;
    std::vector<std::u16string> names = platform::ListDirectory(folder);
    std::sort(names.begin(), names.end());
    for (const std::u16string& name : names) {
        if (EqualIgnoringAsciiCase<char16_t>(name, wanted)) return folder + name;
    }
    return std::nullopt;
}

std::optional<ConfigurationText> DecodeConfigurationBytes(const std::string& bytes) {
    ConfigurationText decoded;
    if (bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) return std::nullopt;
        decoded.utf16 = true;
        decoded.text = ReadUtf16Le(std::string_view(bytes).substr(2));
        return decoded;
    }
    decoded.text = WidenText(bytes, bytes.size());
    return decoded;
}

CredentialStore::CredentialStore(std::u16string_view baseFolder, std::u16string_view driverName)
    : dataProtection_(std::make_unique<DataProtectionManager>()) {
    // Without a project folder the joined path would point at the file-system root.
    if (!baseFolder.empty()) {
        configurationFilePath_ =
            FindConfigurationFile(baseFolder, driverName).value_or(std::u16string());
    }
    // Whether the project's data protection is usable shows in each value, not here.
    dataProtection_->Init(std::u16string(baseFolder).c_str());
}

CredentialStore::~CredentialStore() = default;

bool CredentialStore::LookUp(std::u16string_view station, StationCredentials& credentials) const {
    if (configurationFilePath_.empty()) return false;
    const std::optional<std::string> bytes =
        platform::ReadWholeFileShared(configurationFilePath_, kMaxConfigurationFileSize);
    if (!bytes) return false;
    const std::optional<ConfigurationText> text = DecodeConfigurationBytes(*bytes);
    if (!text) return false;

    return FindStationCredentials(text->text, station, *dataProtection_, credentials);
}

bool FindStationCredentials(std::u16string_view fileText, std::u16string_view station,
                            const DataProtectionManager& dataProtection,
                            StationCredentials& credentials) {
    std::u16string json;
    DecryptWithConfigKey(fileText, json);
    JsonDocument document;
    // The decrypted text ends at its first zero unit, so the terminated form loses nothing.
    if (!ParseJsonText(json, document) || !document.IsObject()) return false;
    try {
        return FindInSection(document, station, dataProtection, credentials);
    } catch (const JsonCheckFailed&) {
        return false;
    }
}

}  // namespace mqttdrv
