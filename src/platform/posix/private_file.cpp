#include "platform/private_file.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/posix/file_descriptor.h"

namespace mqttdrv::platform {
namespace {

constexpr const char* kFilePrefix = "trust-";

// A folder others cannot rename things in: not writable by group or others, or sticky (/tmp).
bool IsSafeParent(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    const bool othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !othersMayWrite || (info.st_mode & S_ISVTX) != 0;
}

// The user's own folder for the driver's files below `parent`, made when missing: a real folder
// (no link), owned by this user, with no rights for anybody else.
std::optional<std::string> OwnFolderIn(const std::string& parent) {
    if (parent.empty() || !IsSafeParent(parent)) return std::nullopt;
    const std::string folder = parent + "/mqttdrv-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return folder;
}

std::optional<std::string> PrivateFolder() {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        if (std::optional<std::string> folder = OwnFolderIn(value)) return folder;
    }
    return OwnFolderIn("/tmp");
}

// The process a file name "trust-<pid>-XXXXXX" was made by; nothing for other names.
std::optional<pid_t> MakerOf(const std::string& name) {
    if (name.compare(0, 6, kFilePrefix) != 0) return std::nullopt;
    pid_t pid = 0;
    std::size_t at = 6;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
        if (pid > 100000000) return std::nullopt;
        pid = pid * 10 + (name[at] - '0');
    }
    if (at == 6 || at >= name.size() || name[at] != '-') return std::nullopt;
    return pid;
}

}  // namespace

std::unique_ptr<PrivateFile> PrivateFile::Create(std::string_view content) {
    const std::optional<std::string> folder = PrivateFolder();
    if (!folder) return nullptr;
    std::string pattern = *folder + "/" + kFilePrefix + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file for its owner alone (0600).
    const FileDescriptor file(mkstemp(name.data()));
    if (!file.Valid()) return nullptr;
    std::unique_ptr<PrivateFile> made(new PrivateFile(name.data()));
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(file.Get(), content.data() + written, content.size() - written);
        if (n <= 0) return nullptr;  // the destructor removes what was begun
        written += static_cast<std::size_t>(n);
    }
    return made;
}

void PrivateFile::RemoveStale() {
    const std::optional<std::string> folder = PrivateFolder();
    if (!folder) return;
    DIR* listing = opendir(folder->c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        const std::optional<pid_t> maker = MakerOf(entry->d_name);
        if (!maker || *maker == getpid()) continue;
        if (kill(*maker, 0) != 0 && errno == ESRCH) {
            unlink((*folder + "/" + entry->d_name).c_str());
        }
    }
    closedir(listing);
}

PrivateFile::~PrivateFile() { unlink(name_.c_str()); }

}  // namespace mqttdrv::platform
