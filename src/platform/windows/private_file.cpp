#include "platform/private_file.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include "platform/windows/file_handle.h"
#include "platform/windows/wide_text.h"
#include "text/utf8.h"

namespace mqttdrv::platform {
namespace {

// A protected access list that grants the file's owner alone: nothing is inherited from the
// folder, so an administrator's wider rights on a redirected temporary folder do not reach it.
class OwnerOnly {
  public:
    OwnerOnly() {
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor_, nullptr)) {
            attributes_.nLength = sizeof attributes_;
            attributes_.lpSecurityDescriptor = descriptor_;
        }
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    ~OwnerOnly() {
        if (descriptor_ != nullptr) LocalFree(descriptor_);
    }
    SECURITY_ATTRIBUTES* Attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

std::unique_ptr<PrivateFile> PrivateFile::Create(std::string_view content) {
    // The user's own temporary folder, which other users cannot read or write.
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"mqt", 0, name) == 0) {
        return nullptr;
    }
    // The name was made as an empty file with the folder's access list: made afresh with the
    // owner's alone.
    DeleteFileW(name);
    OwnerOnly security;
    if (security.Attributes() == nullptr) return nullptr;
    FileHandle file(CreateFileW(name, GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (!file.Valid()) return nullptr;
    std::unique_ptr<PrivateFile> made(new PrivateFile(WideToUtf8(FromWindowsText(name))));
    DWORD written = 0;
    if (!WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written,
                   nullptr) ||
        written != content.size()) {
        return nullptr;
    }
    return made;
}

// Files are made with the temporary attribute in the user's own temporary folder, which Windows
// cleans; a name of GetTempFileNameW's carries no process to check, so nothing is removed here.
void PrivateFile::RemoveStale() {}

PrivateFile::~PrivateFile() {
    if (const std::optional<std::u16string> wide = Utf8ToWide(name_)) {
        DeleteFileW(ToWindowsText(*wide).c_str());
    }
}

}  // namespace mqttdrv::platform
