/*
 * Edits the "driversec" section of a configuration file so that the store's look-up reads the
 * result back. Open resolves the same file the driver would and decrypts it into a JSON document
 * that keeps all other members. It also makes sure "driversec" is an array. Stations, SetStation
 * and RemoveStation work only on that in-memory document, and nothing reaches the disk until Save
 * encrypts the whole document and replaces the file in its original encoding.
 */
#include "config/credential_writer.h"

#include <optional>

#include "config/credential_store.h"
#include "config/wide_json.h"
#include "crypto/config_key.h"
#include "crypto/data_protection_manager.h"
#include "crypto/data_protection_writer.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "text/latin1.h"
#include "text/utf16le.h"

namespace mqttdrv {
namespace {

std::optional<std::u16string_view> StationOf(const JsonValue& entry) {
    return StringMember(entry, kStationMember);
}

// True when the stored value comes back through both layers as the driver would unprotect it.
bool Readable(const JsonValue& entry, const char16_t* name,
              const DataProtectionManager& dataProtection) {
    // Here a failed configuration-key decryption makes the value unreadable. A value that decrypts
    // to nothing counts as readable, which matches the store's rule.
    const std::optional<std::u16string_view> stored = StringMember(entry, name);
    if (!stored) return false;
    std::u16string decrypted;
    if (!DecryptWithConfigKey(*stored, decrypted)) return false;
    std::u16string plain;
    return decrypted.empty() || dataProtection.UnprotectValue(decrypted.c_str(), plain);
}

// The project's protection first (when it has a key of its own), then the configuration key.
std::optional<std::u16string> ProtectCredential(std::u16string_view value,
                                                const DataProtectionManager& dataProtection) {
    std::u16string layered(value);
    // Only a project key of its own adds the data-protection layer; with any other status, the
    // configuration key is the only layer. The reader removes the layers in reverse order.
    if (dataProtection.Status() == ProtectionStatus::CustomKey) {
        std::optional<std::u16string> protectedValue =
            ProtectValueWithKey(value, dataProtection.KeyText());
        if (!protectedValue) return std::nullopt;
        layered = std::move(*protectedValue);
    }
    std::u16string stored;
    if (!EncryptWithConfigKey(layered, stored)) return std::nullopt;
    return stored;
}

void SetMember(JsonValue& object, const char16_t* name, const std::u16string& text,
               JsonDocument::AllocatorType& allocator) {
    // The text is copied into the document's allocator with its explicit length, so `text` may be
    // a temporary and any zero units inside it are kept.
    JsonValue value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
    const auto member = object.FindMember(name);
    // Only the first of any duplicated keys is replaced; the assignment moves `value` into that
    // member.
    if (member != object.MemberEnd()) {
        member->value = value;
    } else {
        object.AddMember(JsonValue(name, allocator), value, allocator);
    }
}

}  // namespace

// `exists` records whether Open found a file and `utf16` whether it began with FF FE.
// `configFolder`, which has no trailing slash, is the folder Save creates for a new file.
struct CredentialFile::Content {
    std::u16string path;
    std::u16string configFolder;
    bool exists = false;
    bool utf16 = false;
    JsonDocument document;
};

CredentialFile::CredentialFile(std::unique_ptr<Content> content) : content_(std::move(content)) {}
CredentialFile::~CredentialFile() = default;

const std::u16string& CredentialFile::Path() const { return content_->path; }
bool CredentialFile::Exists() const { return content_->exists; }

CredentialFileResult CredentialFile::Open(std::u16string_view baseFolder,
                                          std::u16string_view driverName,
                                          std::unique_ptr<CredentialFile>& file) {
    auto content = std::make_unique<Content>();
    content->configFolder = std::u16string(baseFolder) + u"/config";
    const std::optional<std::u16string> found = FindConfigurationFile(baseFolder, driverName);
    // When no file matches, the exact path is used, so Save creates the file under the driver name
    // as given.
    content->path = found.value_or(ConfigurationFilePath(baseFolder, driverName));
    content->exists = found.has_value();
    content->document.SetObject();

    if (content->exists) {
        const std::optional<std::string> bytes =
            platform::ReadWholeFileShared(content->path, kMaxConfigurationFileSize);
        if (!bytes) return CredentialFileResult::Unreadable;
        // An empty file holds nothing that could be lost.
        if (!bytes->empty()) {
            const std::optional<ConfigurationText> text = DecodeConfigurationBytes(*bytes);
            if (!text) return CredentialFileResult::NotAConfiguration;
            // The encoding is remembered so that Save writes it back; an empty file skips this
            // step and is rewritten as 8-bit.
            content->utf16 = text->utf16;
            std::u16string json;
            // Unlike the reader, a failed decryption is refused here, so the document is never
            // rebuilt from text that did not decrypt.
            if (!DecryptWithConfigKey(text->text, json))
                return CredentialFileResult::NotAConfiguration;
            if (!ParseJsonText(json, content->document) || !content->document.IsObject()) {
                return CredentialFileResult::NotAConfiguration;
            }
        }
    }
    const auto section = content->document.FindMember(kCredentialSection);
    // An absent section is added as an empty array. Stations, SetStation and RemoveStation index
    // document["driversec"] without checking and rely on it being an array.
    if (section == content->document.MemberEnd()) {
        content->document.AddMember(JsonValue(kCredentialSection, content->document.GetAllocator()),
                                    JsonValue(rapidjson::kArrayType),
                                    content->document.GetAllocator());
    } else if (!section->value.IsArray()) {
        return CredentialFileResult::NotAConfiguration;
    }
    // The constructor is private, so make_unique cannot be used. On every failure above, `file` is
    // left as it was.
    file.reset(new CredentialFile(std::move(content)));
    return CredentialFileResult::Ok;
}

std::vector<StoredStation> CredentialFile::Stations(
    const DataProtectionManager& dataProtection) const {
    std::vector<StoredStation> stations;
    // Each entry with a string station is listed, so a station stored twice appears twice.
    for (const JsonValue& entry : content_->document[kCredentialSection].GetArray()) {
        const std::optional<std::u16string_view> station = StationOf(entry);
        if (!station) continue;
        stations.push_back(
            {std::u16string(*station), Readable(entry, kUserNameMember, dataProtection) &&
                                           Readable(entry, kPasswordMember, dataProtection)});
    }
    return stations;
}

CredentialFileResult CredentialFile::SetStation(std::u16string_view station,
                                                std::u16string_view userName,
                                                std::u16string_view password,
                                                const DataProtectionManager& dataProtection) {
    // Both values are protected before the document is touched, so a refusal or a failed
    // protection leaves the document unchanged.
    if (!dataProtection.IsUsable()) return CredentialFileResult::DataProtectionUnusable;
    const std::optional<std::u16string> storedUser = ProtectCredential(userName, dataProtection);
    const std::optional<std::u16string> storedPassword =
        ProtectCredential(password, dataProtection);
    if (!storedUser || !storedPassword) return CredentialFileResult::EncryptionFailed;

    JsonDocument::AllocatorType& allocator = content_->document.GetAllocator();
    JsonValue& section = content_->document[kCredentialSection];
    for (JsonValue& entry : section.GetArray()) {
        // An entry without a string station compares unequal and is skipped. Only the first match
        // is updated, so later duplicates keep their old values.
        if (StationOf(entry) != station) continue;
        SetMember(entry, kUserNameMember, *storedUser, allocator);
        SetMember(entry, kPasswordMember, *storedPassword, allocator);
        return CredentialFileResult::Ok;
    }
    JsonValue entry(rapidjson::kObjectType);
    SetMember(entry, kStationMember, std::u16string(station), allocator);
    SetMember(entry, kUserNameMember, *storedUser, allocator);
    SetMember(entry, kPasswordMember, *storedPassword, allocator);
    section.PushBack(entry, allocator);
    return CredentialFileResult::Ok;
}

std::size_t CredentialFile::RemoveStation(std::u16string_view station) {
    JsonValue& section = content_->document[kCredentialSection];
    std::size_t removed = 0;
    for (auto entry = section.Begin(); entry != section.End();) {
        if (StationOf(*entry) == station) {
            // Erase returns the element after the removed one, so the iterator only advances when
            // nothing was erased. This removes every match, not just the first.
            entry = section.Erase(entry);
            ++removed;
        } else {
            ++entry;
        }
    }
    return removed;
}

CredentialFileResult CredentialFile::Save() const {
    rapidjson::GenericStringBuffer<JsonEncoding> buffer;
    rapidjson::Writer<rapidjson::GenericStringBuffer<JsonEncoding>, JsonEncoding, JsonEncoding>
        writer(buffer);
    // A failed serialization is reported as EncryptionFailed, because there is no separate result
    // for it.
    if (!content_->document.Accept(writer)) return CredentialFileResult::EncryptionFailed;
    std::u16string hex;
    if (!EncryptWithConfigKey(std::u16string_view(buffer.GetString(), buffer.GetSize()), hex)) {
        return CredentialFileResult::EncryptionFailed;
    }

    std::string bytes;
    // A file that began with FF FE is written with the mark and UTF-16 LE units. Other files, and
    // new ones, get one byte per character.
    if (content_->utf16) {
        bytes = "\xFF\xFE";
        AppendUtf16Le(hex, bytes);
    } else {
        bytes = NarrowText(hex);
    }
    // The result of creating the folder is not checked; only ReplaceFileContent decides between Ok
    // and WriteFailed.
    if (!content_->exists) platform::CreateDirectoryLevel(content_->configFolder);
    return platform::ReplaceFileContent(content_->path, bytes) ? CredentialFileResult::Ok
                                                               : CredentialFileResult::WriteFailed;
}

}  // namespace mqttdrv
