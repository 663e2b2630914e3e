/*
 * Answers credential look-ups from the project configuration file. The constructor resolves the
 * file's path once and sets up the project's data protection. Each Explain call then checks the
 * project folder again, reads and decodes the file, removes the configuration-key layer from the
 * whole text, parses the JSON and scans the "driversec" array. It then removes the two layers from
 * the matching entry's values, configuration key first. LookUp and FindStationCredentials reduce
 * the outcome to found or not found through CountsAsFound.
 */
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

// Both slashes belong to the constant, so u"/proj" and u"MQTT" join to u"/proj/config/MQTT.qdcf";
// a base folder that ends in a slash gives a doubled one.
constexpr char16_t kConfigFolder[] = u"/config/";
constexpr char16_t kConfigExtension[] = u".qdcf";

// A stored credential: configuration key first, then the project's data protection. A value that
// decrypts to nothing is the empty text; one the data protection rejects is the invalid marker.
std::u16string UnprotectCredential(std::u16string_view stored,
                                   const DataProtectionManager& dataProtection, bool& opened) {
    std::u16string decrypted;
    DecryptWithConfigKey(stored, decrypted);
    std::u16string plain;
    // Only the data-protection step decides `opened`, and a value that decrypts to nothing passes
    // even when UnprotectValue refuses it, so an entry may hold an empty user name or password and
    // still be found.
    opened = dataProtection.UnprotectValue(decrypted.c_str(), plain) || decrypted.empty();
    return plain;
}

// The first entry of the "driversec" section whose station is `station`.
CredentialLookupOutcome FindInSection(const JsonDocument& document, std::u16string_view station,
                                      const DataProtectionManager& dataProtection,
                                      StationCredentials& credentials) {
    const auto section = document.FindMember(kCredentialSection);
    // A missing or non-array "driversec" makes the whole file unusable, which is a different
    // outcome from the station being absent.
    if (section == document.MemberEnd() || !section->value.IsArray()) {
        return CredentialLookupOutcome::FileUnusable;
    }

    for (const JsonValue& entry : section->value.GetArray()) {
        const std::optional<std::u16string_view> entryStation = StringMember(entry, kStationMember);
        // Non-object elements and entries without a string "station" give nothing here and are
        // skipped; the comparison is exact, with no case folding.
        if (!entryStation || *entryStation != station) continue;

        const std::optional<std::u16string_view> userName = StringMember(entry, kUserNameMember);
        const std::optional<std::u16string_view> password = StringMember(entry, kPasswordMember);
        // The search ends at the first matching entry, so a later complete entry for the same
        // station is never reached.
        if (!userName || !password) return CredentialLookupOutcome::EntryIncomplete;
        bool userOpened = false;
        bool passwordOpened = false;
        StationCredentials found{UnprotectCredential(*userName, dataProtection, userOpened),
                                 UnprotectCredential(*password, dataProtection, passwordOpened)};
        // Both values go to the caller before their flags are checked, so the three
        // protection-failure outcomes below also carry values, which CountsAsFound relies on.
        credentials = std::move(found);
        if (userOpened && passwordOpened) return CredentialLookupOutcome::Found;
        // The default-key status is reported first, whatever IsUsable would say.
        if (dataProtection.Status() == ProtectionStatus::DefaultKey) {
            return CredentialLookupOutcome::PassPhraseKeyMissing;
        }
        // If the protection is usable and still refuses, the values were sealed under another key;
        // if it is unusable, the protection did not open for this user.
        return dataProtection.IsUsable() ? CredentialLookupOutcome::ProjectProtectionFailed
                                         : CredentialLookupOutcome::UserProtectionFailed;
    }
    return CredentialLookupOutcome::NoEntry;
}

CredentialLookupOutcome FindInText(std::u16string_view fileText, std::u16string_view station,
                                   const DataProtectionManager& dataProtection,
                                   StationCredentials& credentials) {
    std::u16string json;
    // The whole file text is one configuration-key cipher, and its result is not checked; a text
    // that yields no JSON object fails the parse below.
    DecryptWithConfigKey(fileText, json);
    JsonDocument document;
    // The decrypted text ends at its first zero unit, so the terminated form loses nothing.
    if (!ParseJsonText(json, document) || !document.IsObject()) {
        return CredentialLookupOutcome::FileUnusable;
    }
    // A JsonCheckFailed raised while walking the document becomes FileUnusable, so no exception
    // leaves a look-up.
    try {
        return FindInSection(document, station, dataProtection, credentials);
    } catch (const JsonCheckFailed&) {
        return CredentialLookupOutcome::FileUnusable;
    }
}

bool CountsAsFound(CredentialLookupOutcome outcome) {
    // A matching entry is found whatever its values open to: they travel as the invalid marker.
    return outcome == CredentialLookupOutcome::Found ||
           outcome == CredentialLookupOutcome::UserProtectionFailed ||
           outcome == CredentialLookupOutcome::ProjectProtectionFailed ||
           outcome == CredentialLookupOutcome::PassPhraseKeyMissing;
}

}  // namespace

// The view points into the string held by `object`, so it stays valid only while that document
// lives; GetStringLength keeps zero units inside the string.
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
    // Sorting makes the choice independent of listing order. With "MQTT.qdcf" and "mqtt.QDCF" both
    // present, the first is taken, since 'M' sorts before 'm'. Only ASCII letters are folded.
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
        // With the two-byte mark, an odd total size leaves half a code unit, so a 7-byte file is
        // refused and a 6-byte one gives two units. A file of exactly FF FE fails the test above
        // and is read as 8-bit.
        if (bytes.size() % 2 != 0) return std::nullopt;
        decoded.utf16 = true;
        decoded.text = ReadUtf16Le(std::string_view(bytes).substr(2));
        return decoded;
    }
    decoded.text = WidenText(bytes, bytes.size());
    return decoded;
}

CredentialStore::CredentialStore(std::u16string_view baseFolder, std::u16string_view driverName)
    : dataProtection_(std::make_unique<DataProtectionManager>()),
      baseFolder_(baseFolder),
      driverName_(driverName) {
    // Without a project folder the joined path would point at the file-system root.
    if (!baseFolder.empty()) {
        // The path is resolved only here, so a configuration file created after construction is
        // not seen by this store.
        configurationFilePath_ =
            FindConfigurationFile(baseFolder, driverName).value_or(std::u16string());
    }
    // Whether the project's data protection is usable shows in each value, not here.
    dataProtection_->Init(std::u16string(baseFolder).c_str());
}

CredentialStore::~CredentialStore() = default;

bool CredentialStore::LookUp(std::u16string_view station, StationCredentials& credentials) const {
    CredentialLookup lookup = Explain(station);
    if (!CountsAsFound(lookup.outcome)) return false;
    // Protection failures reach the caller as found, carrying the values FindInSection stored;
    // every other outcome leaves `credentials` untouched.
    credentials = std::move(lookup.credentials);
    return true;
}

CredentialLookup CredentialStore::Explain(std::u16string_view station) const {
    CredentialLookup lookup;
    lookup.filePath = configurationFilePath_.empty()
                          ? ConfigurationFilePath(baseFolder_, driverName_)
                          : configurationFilePath_;
    // This check runs on every look-up and before the missing-file check. A folder that vanished
    // after construction therefore reports NoProjectFolder, even though a path was resolved.
    if (baseFolder_.empty() || !platform::IsDirectory(baseFolder_)) {
        lookup.outcome = CredentialLookupOutcome::NoProjectFolder;
        return lookup;
    }
    if (configurationFilePath_.empty()) {
        lookup.outcome = CredentialLookupOutcome::NoConfigurationFile;
        return lookup;
    }
    const std::optional<std::string> bytes =
        platform::ReadWholeFileShared(configurationFilePath_, kMaxConfigurationFileSize);
    const std::optional<ConfigurationText> text =
        bytes ? DecodeConfigurationBytes(*bytes) : std::nullopt;
    if (!text) {
        lookup.outcome = CredentialLookupOutcome::FileUnusable;
        return lookup;
    }
    lookup.outcome = FindInText(text->text, station, *dataProtection_, lookup.credentials);
    return lookup;
}

bool FindStationCredentials(std::u16string_view fileText, std::u16string_view station,
                            const DataProtectionManager& dataProtection,
                            StationCredentials& credentials) {
    // The search writes into a local record, so a not-found result leaves the caller's
    // `credentials` as they were.
    StationCredentials found;
    if (!CountsAsFound(FindInText(fileText, station, dataProtection, found))) return false;
    credentials = std::move(found);
    return true;
}

}  // namespace mqttdrv
