#include "platform/private_file.h"

#include <windows.h>

#include "platform/windows/file_handle.h"
#include "platform/windows/wide_text.h"
#include "text/utf8.h"

namespace mqttdrv::platform {

std::unique_ptr<PrivateFile> PrivateFile::Create(std::string_view content) {
    // The user's own temporary folder, which other users cannot read.
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"mqt", 0, name) == 0) {
        return nullptr;
    }
    std::unique_ptr<PrivateFile> made(new PrivateFile(WideToUtf8(FromWindowsText(name))));
    FileHandle file(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (!file.Valid()) return nullptr;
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
