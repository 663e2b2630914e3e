/*
 * Replaces a file's whole content by writing the bytes to a new file beside it and then putting
 * that file in the target's place. OwnerOnlySecurity gives a brand-new file an access list for the
 * current user alone. TemporaryFile picks a free side name, creates the file and deletes it on any
 * path that fails after creation. WriteAll and FlushFileBuffers get the bytes onto disk, and
 * PutInPlace swaps the file in. The order matters: write, flush, close, place, then mark placed,
 * since Windows cannot move an open file and the destructor deletes any side file not marked
 * placed.
 */
#include "platform/file_replace.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/windows/file_handle.h"
#include "platform/windows/wide_text.h"

namespace mqttdrv::platform {
namespace {

// A security descriptor whose access list grants the current user everything and nobody else
// anything, inheriting nothing from the folder: what a new credentials file starts with.
class OwnerOnlySecurity {
  public:
    OwnerOnlySecurity() {
        HANDLE token = nullptr;
        // Without the process token nothing is built and Attributes stays null.
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        const FileHandle tokenHandle(token);
        DWORD size = 0;
        // This sizing call fails by design and only fills size, so its result is ignored.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        if (size == 0) return;
        user_.resize(size);
        if (!GetTokenInformation(token, TokenUser, user_.data(), size, &size)) return;
        const PSID sid = reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid;
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        // SE_DACL_PROTECTED keeps the folder's inheritable entries out; any failed step leaves
        // ready_ false.
        ready_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
                 AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
                 InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                 SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
    // Null when the descriptor could not be built; the file then gets the folder's defaults.
    SECURITY_ATTRIBUTES* Attributes() { return ready_ ? &attributes_ : nullptr; }

  private:
    // DWORD elements keep the token and list structures aligned.
    std::vector<DWORD> user_;
    std::vector<DWORD> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

// A new file beside the target; deleted again unless it was put in place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::wstring& target) {
        OwnerOnlySecurity security;
        // The counter is shared by all replacements in the process, so threads get different
        // serials; with the process id, a first try reads like settings.ini.1234-1.tmp.
        static volatile LONG counter = 0;
        for (int attempt = 0; attempt < 16 && !file_.Valid(); ++attempt) {
            const LONG serial = InterlockedIncrement(&counter);
            path_ = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(serial) + L".tmp";
            file_.Reset(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, security.Attributes(),
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            // Only a name clash is worth another of the sixteen tries.
            if (!file_.Valid() && GetLastError() != ERROR_FILE_EXISTS) break;
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        // Close leaves the handle invalid, so closed_ records that a file was created.
        const bool created = file_.Valid() || closed_;
        file_.Close();
        if (created && !placed_) DeleteFileW(path_.c_str());
    }
    bool Valid() const { return file_.Valid(); }
    HANDLE Handle() const { return file_.Get(); }
    const std::wstring& Path() const { return path_; }
    // Windows moves only closed files.
    bool Close() {
        closed_ = true;
        return file_.Close();
    }
    void Placed() { placed_ = true; }

  private:
    std::wstring path_;
    FileHandle file_{INVALID_HANDLE_VALUE};
    bool closed_ = false;
    bool placed_ = false;
};

bool WriteAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        // WriteFile takes a DWORD count, so at most 0x10000000 bytes go per call: 600 MiB goes as
        // 256, 256 and 88 MiB.
        const DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        // A call that writes nothing counts as failure, so the loop always ends.
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

bool PutInPlace(const std::wstring& temporary, const std::wstring& target, bool targetExists) {
    if (targetExists) {
        // Keeps the replaced file's access list, attributes and creation time.
        if (ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                         nullptr)) {
            return true;
        }
        // Removed since we looked: an ordinary move then does it.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    }
    // Write-through makes the call return only once the move is on disk.
    return MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

bool ReplaceFileContent(const std::u16string& path, const std::string& bytes) {
    if (path.empty()) return false;
    const std::wstring target = ToWindowsText(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool targetExists = attributes != INVALID_FILE_ATTRIBUTES;
    // A folder of that name is refused.
    if (targetExists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;

    TemporaryFile temporary(target);
    // Each step runs only if the one before succeeded; a failure leaves the destructor to delete
    // the side file.
    if (!temporary.Valid() || !WriteAll(temporary.Handle(), bytes) ||
        !FlushFileBuffers(temporary.Handle()) || !temporary.Close() ||
        !PutInPlace(temporary.Path(), target, targetExists)) {
        return false;
    }
    // The side name no longer exists, so the destructor skips the delete.
    temporary.Placed();
    return true;
}

}  // namespace mqttdrv::platform
