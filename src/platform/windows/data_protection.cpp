#include "platform/data_protection.h"

// dpapi.h needs the types of windows.h.
// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on

#include <limits>

#include "platform/secure_wipe.h"

namespace mqttdrv::platform {
namespace {

// The output buffer of CryptProtectData / CryptUnprotectData, released with LocalFree.
class ServiceOutput {
  public:
    ServiceOutput() = default;
    ServiceOutput(const ServiceOutput&) = delete;
    ServiceOutput& operator=(const ServiceOutput&) = delete;
    ~ServiceOutput() {
        if (blob_.pbData == nullptr) return;
        if (wipe_) WipeBytes(blob_.pbData, blob_.cbData);
        // Nothing more can be done about a failed release.
        LocalFree(blob_.pbData);
    }
    DATA_BLOB* Blob() { return &blob_; }
    // Plain bytes are wiped before the service's buffer goes back to the system.
    void WipeOnRelease() { wipe_ = true; }
    std::optional<Bytes> Take() const {
        if (blob_.pbData == nullptr) return std::nullopt;
        return Bytes(blob_.pbData, blob_.pbData + blob_.cbData);
    }

  private:
    DATA_BLOB blob_{0, nullptr};
    bool wipe_ = false;
};

DWORD Flags(ProtectionScope scope) {
    // Never show a prompt: the driver runs inside a host with nobody to answer it.
    DWORD flags = CRYPTPROTECT_UI_FORBIDDEN;
    if (scope == ProtectionScope::LocalMachine) flags |= CRYPTPROTECT_LOCAL_MACHINE;
    return flags;
}

bool Fits(const Bytes& bytes) { return bytes.size() <= std::numeric_limits<DWORD>::max(); }

// The service takes non-const pointers but only reads its inputs.
DATA_BLOB InputBlob(const Bytes& bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

}  // namespace

std::optional<Bytes> ProtectData(const Bytes& plain, const Bytes& entropy, ProtectionScope scope) {
    if (!Fits(plain) || !Fits(entropy)) return std::nullopt;
    DATA_BLOB input = InputBlob(plain);
    DATA_BLOB extra = InputBlob(entropy);
    ServiceOutput output;
    if (!CryptProtectData(&input, nullptr, entropy.empty() ? nullptr : &extra, nullptr, nullptr,
                          Flags(scope), output.Blob())) {
        return std::nullopt;
    }
    return output.Take();
}

std::optional<Bytes> UnprotectData(const Bytes& blob, const Bytes& entropy, ProtectionScope scope) {
    if (!Fits(blob) || !Fits(entropy)) return std::nullopt;
    DATA_BLOB input = InputBlob(blob);
    DATA_BLOB extra = InputBlob(entropy);
    ServiceOutput output;
    output.WipeOnRelease();
    if (!CryptUnprotectData(&input, nullptr, entropy.empty() ? nullptr : &extra, nullptr, nullptr,
                            Flags(scope), output.Blob())) {
        return std::nullopt;
    }
    return output.Take();
}

}  // namespace mqttdrv::platform
