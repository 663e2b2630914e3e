#include "platform/private_file.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/file_handle.h"
#include "platform/windows/wide_text.h"
#include "text/utf8.h"

namespace mqttdrv::platform {
namespace {

// The account this process runs as, in SDDL's form ("S-1-5-21-..."); empty when not known.
std::wstring ThisUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::wstring text;
    LPWSTR sid = nullptr;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

// A protected access list that grants this user alone: nothing is inherited from the folder,
// so an administrator's wider rights on a redirected temporary folder do not reach it. (The
// user by name, not "owner rights": an elevated process's files belong to the Administrators
// group.)
class OwnerOnly {
  public:
    OwnerOnly() {
        const std::wstring user = ThisUserSid();
        if (!user.empty() &&
            ConvertStringSecurityDescriptorToSecurityDescriptorW(
                (L"D:P(A;;FA;;;" + user + L")").c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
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

// The folder of this user's trust files, "mqttdrv" in the user's own temporary folder (which
// other users cannot open), made with the owner's access alone; empty when it cannot be had.
std::wstring PrivateFolder(OwnerOnly& security) {
    wchar_t temp[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH, temp) == 0) return {};
    const std::wstring folder = std::wstring(temp) + L"mqttdrv\\";
    if (!CreateDirectoryW(folder.c_str(), security.Attributes()) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        return {};
    }
    return folder;
}

constexpr wchar_t kPrefix[] = L"trust-";

// The process that made a file "trust-<process id>-<serial>.pem"; nothing for other names.
std::optional<DWORD> MakerOf(const std::wstring& name) {
    if (name.rfind(kPrefix, 0) != 0) return std::nullopt;
    wchar_t* end = nullptr;
    const unsigned long id = wcstoul(name.c_str() + wcslen(kPrefix), &end, 10);
    if (end == nullptr || *end != L'-') return std::nullopt;
    return static_cast<DWORD>(id);
}

}  // namespace

std::unique_ptr<PrivateFile> PrivateFile::Create(std::string_view content) {
    OwnerOnly security;
    if (security.Attributes() == nullptr) return nullptr;
    const std::wstring folder = PrivateFolder(security);
    if (folder.empty()) return nullptr;
    const std::wstring stem = folder + kPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount());
    for (int serial = 0; serial < 100; ++serial) {
        const std::wstring name = stem + L"-" + std::to_wstring(serial) + L".pem";
        // CREATE_NEW: a name already taken is never opened, so nothing is written into a file
        // made by anyone else.
        FileHandle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, security.Attributes(),
                                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!file.Valid()) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return nullptr;
        }
        std::unique_ptr<PrivateFile> made(new PrivateFile(WideToUtf8(FromWindowsText(name))));
        DWORD written = 0;
        if (!WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written,
                       nullptr) ||
            written != content.size()) {
            return nullptr;
        }
        return made;
    }
    return nullptr;
}

void PrivateFile::RemoveStale() {
    OwnerOnly security;
    const std::wstring folder = PrivateFolder(security);
    if (folder.empty()) return;
    WIN32_FIND_DATAW found{};
    const HANDLE listing = FindFirstFileW((folder + kPrefix + L"*.pem").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        const std::optional<DWORD> maker = MakerOf(found.cFileName);
        if (!maker || *maker == GetCurrentProcessId()) continue;
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *maker);
        if (process != nullptr) {
            CloseHandle(process);
        } else if (GetLastError() == ERROR_INVALID_PARAMETER) {  // no such process
            DeleteFileW((folder + found.cFileName).c_str());
        }
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}

PrivateFile::~PrivateFile() {
    if (const std::optional<std::u16string> wide = Utf8ToWide(name_)) {
        DeleteFileW(ToWindowsText(*wide).c_str());
    }
}

}  // namespace mqttdrv::platform
