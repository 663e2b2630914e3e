/*
 * Provides the driver's file helpers on POSIX. Every UTF-16 path is turned into UTF-8 by
 * NativePath before each system call, and names read back are converted the other way. Reading,
 * existence checks, directory creation and listing each stat the target, so that only regular
 * files, or only directories, count.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/file_descriptor.h"
#include "text/utf8.h"

namespace mqttdrv::platform {

std::string NativePath(const std::u16string& path) { return WideToUtf8(path); }

std::optional<std::string> ReadWholeFileShared(const std::u16string& path, std::size_t maxBytes) {
    // POSIX files are always shared; O_NOFOLLOW is not used because projects may link folders.
    FileDescriptor fd(open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return std::nullopt;
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // The size is checked up front and again after each chunk, since the file may grow while it is
    // read; a file of exactly maxBytes is accepted.
    if (static_cast<uint64_t>(info.st_size) > maxBytes) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd.Get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (bytes.size() > maxBytes) return std::nullopt;
    }
    return bytes;
}

bool FileExists(const std::u16string& path) {
    struct stat info {};
    return stat(NativePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(const std::u16string& path) {
    struct stat info {};
    return stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateDirectoryLevel(const std::u16string& path) {
    const std::string native = NativePath(path);
    // An mkdir that fails still counts as success when a directory already stands there, for
    // example one made earlier or by another process.
    if (mkdir(native.c_str(), 0700) == 0) return true;
    struct stat info {};
    return stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::u16string> ListDirectory(const std::u16string& directory) {
    std::vector<std::u16string> names;
    const std::string native = NativePath(directory);
    DIR* dir = opendir(native.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // stat follows links, so a link to a regular file is listed too; subfolders and broken
        // links are left out.
        if (stat((native + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            // A name that is not UTF-8 cannot be one the driver asks for.
            if (auto wide = Utf8ToWide(name)) names.push_back(std::move(*wide));
        }
    }
    closedir(dir);
    return names;
}

}  // namespace mqttdrv::platform
