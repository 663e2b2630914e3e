/*
 * Derives project key texts and builds what the data-protection reader consumes. ProjectKeyText
 * hashes the fixed base text followed by the pass phrase. BuildDataProtectionFile uses that key
 * twice: as the CAES key of a check block, and inside an inner text sealed to the current user. It
 * then joins six lines into 8-bit text. ProtectValueWithKey packs a value into a '|'-separated
 * record and encrypts it under a key text.
 */
#include "crypto/data_protection_writer.h"

#include <random>

#include "crypto/aes.h"
#include "crypto/data_protection_format.h"
#include "crypto/md5.h"
#include "crypto/os_encryptor.h"
#include "text/latin1.h"

namespace mqttdrv {
namespace {

namespace dp = dataprotection;

// The number that makes equal texts encrypt differently; readers never examine it.
std::u16string RandomNumberText() {
    std::random_device source;
    std::uniform_int_distribution<int> range(0, 32767);
    // A value from 0 to 32767 in decimal, one to five digits; each ASCII digit widens unchanged
    // into one UTF-16 unit.
    const std::string digits = std::to_string(range(source));
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::u16string ProjectKeyText(std::u16string_view passPhrase) {
    // HashTextToHex stops at the first zero unit, so pass phrase characters after an embedded zero
    // unit do not change the key.
    return HashTextToHex(std::u16string(dp::kBaseText) + std::u16string(passPhrase));
}

std::optional<std::string> BuildDataProtectionFile(std::u16string_view passPhrase) {
    const std::u16string keyText = ProjectKeyText(passPhrase);
    // The key of the empty pass phrase is the default key; the flag line below records whether
    // this key differs from it.
    const bool customKey = keyText != ProjectKeyText(u"");

    std::u16string keyCheckBlock;
    cryptolibrary::CAES aes(keyText);
    if (!aes.EncryptText(std::u16string(dp::kCheckMarker) + u"\n" + RandomNumberText(),
                         &keyCheckBlock)) {
        return std::nullopt;
    }

    // Version, identifier, three empty lines and the key text, each ended by a newline; the
    // user-scope seal means only the same account can open it.
    const std::u16string innerText = std::u16string(dp::kFormatVersion) + u"\n" +
                                     dp::kFormatIdentifier + u"\n\n\n\n" + keyText + u"\n";
    std::u16string innerBlock;
    if (!cryptolibrary::OSEncryptor(false).EncryptText(innerText.c_str(), innerBlock))
        return std::nullopt;

    const std::u16string lines[] = {dp::kFormatVersion,      dp::kFormatIdentifier,
                                    customKey ? u"1" : u"0", u"",
                                    keyCheckBlock,           innerBlock};
    std::string file;
    for (const std::u16string& line : lines) {
        // CR LF goes between lines only, so the file has no trailing line break.
        if (!file.empty()) file += "\r\n";
        file += NarrowText(line);
    }
    return file;
}

std::optional<std::u16string> ProtectValueWithKey(std::u16string_view value,
                                                  std::u16string_view keyText) {
    // With no key text there is nothing to build the cipher from.
    if (keyText.empty()) return std::nullopt;
    const std::u16string record = std::u16string(dp::kFormatVersion) + u"|" + dp::kValueRecordKind +
                                  u"|" + dp::kFormatIdentifier + u"|" + std::u16string(value) +
                                  u"|" + dp::kCheckMarker + u"|" + RandomNumberText();
    std::u16string protectedValue;
    cryptolibrary::CAES aes{std::u16string(keyText)};
    if (!aes.EncryptText(record, &protectedValue)) return std::nullopt;
    return protectedValue;
}

}  // namespace mqttdrv
