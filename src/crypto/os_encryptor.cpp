#include "crypto/os_encryptor.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "crypto/hex_codec.h"
#include "platform/data_protection.h"
#include "platform/secure_wipe.h"
#include "text/utf16le.h"

namespace cryptolibrary {
namespace {

using mqttdrv::platform::Bytes;
using mqttdrv::platform::ProtectionScope;

// DO NOT CHANGE: every sealed block in existing data-protection files was made with these two
// bytes, and they only open with the same ones.
const Bytes& Entropy() {
    static const Bytes entropy{0x4D, 0x51};
    return entropy;
}

// Plain bytes are wiped before their memory goes back to the heap.
class WipedBytes {
  public:
    explicit WipedBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { mqttdrv::platform::WipeBytes(bytes_.data(), bytes_.size()); }
    const Bytes& Get() const { return bytes_; }

  private:
    Bytes bytes_;
};

ProtectionScope Scope(bool machineScope) {
    return machineScope ? ProtectionScope::LocalMachine : ProtectionScope::CurrentUser;
}

}  // namespace

bool OSEncryptor::EncryptText(std::u16string_view text, std::u16string& output) const {
    // UTF-16LE with a terminating zero unit, so the reader can tell a whole text from a cut one.
    Bytes plainBytes;
    mqttdrv::AppendUtf16Le(text.substr(0, text.find(u'\0')), plainBytes);
    plainBytes.push_back(0);
    plainBytes.push_back(0);
    const WipedBytes plain(std::move(plainBytes));

    const std::optional<Bytes> blob =
        mqttdrv::platform::ProtectData(plain.Get(), Entropy(), Scope(machineScope_));
    if (!blob || blob->empty()) return false;
    mqttdrv::BytesToHex(*blob, output);
    return true;
}

bool OSEncryptor::DecryptText(std::u16string_view hexText, std::u16string& output) const {
    Bytes blob;
    if (!mqttdrv::HexToBytes(hexText.substr(0, hexText.find(u'\0')), blob)) return false;

    std::optional<Bytes> opened =
        mqttdrv::platform::UnprotectData(blob, Entropy(), Scope(machineScope_));
    if (!opened) return false;
    const WipedBytes plain(std::move(*opened));
    const Bytes& bytes = plain.Get();
    if (bytes.size() < 2 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0)
        return false;

    output = mqttdrv::ReadUtf16Le(bytes);
    return true;
}

}  // namespace cryptolibrary
