#include "platform/files.h"

#include <windows.h>

#include "platform/windows/file_handle.h"
#include "platform/windows/wide_text.h"
#include "text/utf8.h"

namespace mqttdrv::platform {
namespace {

class FindHandle {
  public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (Valid()) FindClose(handle_);
    }
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// The only 8-bit file name the driver hands on is the TLS trust store, which the client library
// passes straight to OpenSSL. OpenSSL on Windows decodes a file name as UTF-8 and opens it through
// the wide API, falling back to the ANSI code page only for bytes that are not UTF-8. UTF-8
// therefore reaches every file a user can name, where the ANSI code page would lose every
// character outside it (and both agree on ASCII names).
std::string NativePath(const std::u16string& path) { return WideToUtf8(path); }

std::optional<std::string> ReadWholeFileShared(const std::u16string& path, std::size_t maxBytes) {
    // Editors and the credentials tool may hold the file open, or replace it, meanwhile.
    FileHandle file(CreateFileW(ToWindowsText(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid() || GetFileType(file.Get()) != FILE_TYPE_DISK) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.Get(), chunk, sizeof chunk, &n, nullptr)) return std::nullopt;
        if (n == 0) break;
        bytes.append(chunk, n);
        if (bytes.size() > maxBytes) return std::nullopt;
    }
    return bytes;
}

bool FileExists(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(ToWindowsText(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDirectory(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(ToWindowsText(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDirectoryLevel(const std::u16string& path) {
    const std::wstring native = ToWindowsText(path);
    if (CreateDirectoryW(native.c_str(), nullptr)) return true;
    // Also reported for a plain file of that name, which is no directory to put files in.
    return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(native);
}

std::vector<std::u16string> ListDirectory(const std::u16string& directory) {
    std::vector<std::u16string> names;
    std::wstring pattern = ToWindowsText(directory);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    const FindHandle find(FindFirstFileW(pattern.c_str(), &entry));
    if (!find.Valid()) return names;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(FromWindowsText(entry.cFileName));
        }
    } while (FindNextFileW(find.Get(), &entry));
    return names;
}

}  // namespace mqttdrv::platform
