#include "crypto/data_protection_manager.h"

#include <optional>
#include <string_view>
#include <vector>

#include "crypto/aes.h"
#include "crypto/data_protection_format.h"
#include "crypto/md5.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_identity.h"
#include "text/latin1.h"
#include "text/split.h"

namespace mqttdrv {
namespace {

namespace dp = dataprotection;

constexpr char16_t kLineSeparator = u'\n';
constexpr char16_t kFieldSeparator = u'|';
// A data-protection file is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxFileSize = 1024u * 1024u;
// The host-name buffer of the Windows call holds 255 characters and a terminator.
constexpr std::size_t kMaxHostNameLength = 255;

// The file as text-mode reading sees it on Windows: each byte one character, a carriage return
// before a line feed dropped. Read the same way everywhere, so a file copied between systems
// means the same. Missing, unreadable or oversized files read as empty.
std::u16string TextModeText(const std::string& bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += static_cast<char16_t>(byte);
    }
    return text;
}

std::u16string ReadTextModeFile(const std::u16string& path) {
    const std::optional<std::string> bytes = platform::ReadWholeFileShared(path, kMaxFileSize);
    return bytes ? TextModeText(*bytes) : std::u16string();
}

}  // namespace

DataProtectionManager::DataProtectionManager()
    : deviceName_(dp::kFallbackDeviceName), customKeyFlag_(u"0") {}

bool DataProtectionManager::IsUsable() const {
    return status_ == ProtectionStatus::DefaultKey || status_ == ProtectionStatus::CustomKey;
}

void DataProtectionManager::BuildDeviceName() {
    const std::optional<std::string> host = platform::HostName();
    if (!host || host->empty()) return;
    std::u16string name = platform::UserName() + u"_" + WidenText(*host, kMaxHostNameLength);
    // The name becomes a file name: it must not reach into another folder.
    for (char16_t& c : name) {
        if (c == u'/' || c == u'\\') c = u'_';
    }
    deviceName_ = std::move(name);
}

bool DataProtectionManager::Init(std::u16string_view directory) {
    const std::u16string_view firstLine = directory.substr(0, directory.find(kLineSeparator));
    // An empty first line would put the folder at the file-system root.
    if (firstLine.empty()) {
        status_ = ProtectionStatus::NoDirectory;
        return false;
    }
    defaultKeyText_ = HashTextToHex(dp::kBaseText);
    BuildDeviceName();

    std::u16string folder(firstLine);
    if (!platform::EndsWithPathSeparator(folder)) folder += platform::PathSeparator();
    folder += dp::kDirectoryName;
    if (!platform::CreateDirectoryLevel(folder)) {
        deviceFilePath_.clear();
        sharedFilePath_.clear();
        status_ = ProtectionStatus::DirectoryFailed;
        return false;
    }
    folder += platform::PathSeparator();
    deviceFilePath_ = folder + deviceName_ + dp::kFileExtension;
    sharedFilePath_ = folder + dp::kSharedFileName;

    status_ = Load();
    return IsUsable();
}

ProtectionStatus DataProtectionManager::Load() {
    std::u16string content;
    if (!deviceFilePath_.empty()) content = ReadTextModeFile(deviceFilePath_);
    if (content.empty()) content = ReadTextModeFile(sharedFilePath_);
    return LoadContent(std::move(content));
}

ProtectionStatus DataProtectionManager::LoadFileBytes(const std::string& fileBytes) {
    if (defaultKeyText_.empty()) defaultKeyText_ = HashTextToHex(dp::kBaseText);
    status_ = LoadContent(TextModeText(fileBytes));
    return status_;
}

ProtectionStatus DataProtectionManager::LoadContent(std::u16string content) {
    for (std::u16string& text : reserved_) text.clear();
    keyText_.clear();
    keyCheckBlock_.clear();
    fileContent_ = std::move(content);
    if (fileContent_.empty()) return ProtectionStatus::DefaultKey;

    const std::vector<std::u16string_view> lines = SplitText(fileContent_, kLineSeparator);
    if (lines.size() < 6) return ProtectionStatus::FileTooShort;
    customKeyFlag_ = lines[2];
    reserved_[0] = lines[3];
    if (lines[1] != dp::kFormatIdentifier) return ProtectionStatus::FileIdentifierMismatch;
    keyCheckBlock_ = lines[4];

    std::u16string innerText;
    if (!encryptor_.DecryptText(lines[5], innerText)) innerText.clear();
    const std::vector<std::u16string_view> inner = SplitText(innerText, kLineSeparator);
    if (inner.size() < 7) {
        // Written under another account: a default-key file still lets values pass.
        return customKeyFlag_ == u"0" ? ProtectionStatus::DefaultKey
                                      : ProtectionStatus::InnerBlockUnreadable;
    }
    reserved_[1] = inner[2];
    reserved_[2] = inner[3];
    reserved_[3] = inner[4];
    reserved_[4] = inner[6];
    if (inner[1] != dp::kFormatIdentifier) return ProtectionStatus::InnerIdentifierMismatch;

    const ProtectionStatus verified = VerifyKey(inner[5]);
    if (verified != ProtectionStatus::CustomKey) return verified;
    keyText_ = inner[5];
    if (keyText_ == defaultKeyText_) {
        customKeyFlag_ = u"0";
        return ProtectionStatus::DefaultKey;
    }
    customKeyFlag_ = u"1";
    return ProtectionStatus::CustomKey;
}

ProtectionStatus DataProtectionManager::VerifyKey(std::u16string_view candidate) const {
    std::u16string plain;
    cryptolibrary::CAES aes{std::u16string(candidate)};
    if (!aes.DecryptText(keyCheckBlock_, &plain)) return ProtectionStatus::CheckBlockUnreadable;
    const std::vector<std::u16string_view> pieces = SplitText(plain, kLineSeparator);
    if (pieces.empty()) return ProtectionStatus::CheckBlockEmpty;
    if (pieces.front() != dp::kCheckMarker) return ProtectionStatus::CheckBlockMismatch;
    return ProtectionStatus::CustomKey;
}

bool LooksProtectedUnderPassPhrase(std::u16string_view stored) {
    // What a project key makes of a value: the hexadecimal text of AES blocks holding at least
    // the record's fixed fields (version, kind, identifier, marker and number), some 56 UTF-16
    // units, so 112 bytes and more. No user name or password a person types looks like that.
    constexpr std::size_t kShortestRecordHexDigits = 224;
    constexpr std::size_t kBlockHexDigits = 32;
    if (stored.size() < kShortestRecordHexDigits || stored.size() % kBlockHexDigits != 0) {
        return false;
    }
    for (const char16_t c : stored) {
        const bool hex =
            (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
        if (!hex) return false;
    }
    return true;
}

bool DataProtectionManager::UnprotectValue(std::u16string_view stored,
                                           std::u16string& output) const {
    if (stored.empty()) {
        output.clear();
        return false;
    }
    if (status_ == ProtectionStatus::DefaultKey) {
        // A value sealed under a pass phrase, read where that key is gone (the data-protection
        // file lost, or replaced by the default key): passing it through would send the stored
        // ciphertext to the broker as the login.
        if (LooksProtectedUnderPassPhrase(stored)) {
            output = dp::kInvalidValue;
            return false;
        }
        output.assign(stored);
        return true;
    }
    output = dp::kInvalidValue;
    if (stored == dp::kInvalidValue || !IsUsable()) return false;

    std::u16string plain;
    if (!keyText_.empty()) {
        cryptolibrary::CAES aes(keyText_);
        if (!aes.DecryptText(stored, &plain)) plain.clear();
    }
    // version | kind | identifier | value | marker | number. The value sits between the identifier
    // and the last two fields, so a value that itself holds '|' comes back whole.
    const std::vector<std::u16string_view> fields = SplitText(plain, kFieldSeparator);
    if (fields.size() < 6 || fields[2] != dp::kFormatIdentifier ||
        fields[fields.size() - 2] != dp::kCheckMarker) {
        return false;
    }
    output = JoinText(fields.begin() + 3, fields.end() - 2, kFieldSeparator);
    return true;
}

}  // namespace mqttdrv
