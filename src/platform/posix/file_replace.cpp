/*
 * Replaces a file's whole content so a reader sees either the old bytes or the new ones. The bytes
 * go into a sibling temporary file, are flushed to disk, and that file is then renamed over the
 * target. TemporaryFile owns the sibling and removes it on any failure, unless Placed() was called
 * after the rename.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace mqttdrv::platform {
namespace {

class TemporaryFile {
  public:
    explicit TemporaryFile(std::string pattern) : path_(std::move(pattern)) {
        fd_ = mkostemp(path_.data(), O_CLOEXEC);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) close(fd_);
        if (!placed_ && fd_ >= 0) unlink(path_.c_str());
    }
    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    void Placed() { placed_ = true; }

  private:
    std::string path_;
    int fd_ = -1;
    bool placed_ = false;
};

// Loops because write may take fewer bytes than asked; an interrupted call is retried, while an
// error or a zero-byte write fails.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ReplaceFileContent(const std::u16string& path, const std::string& bytes) {
    const std::string target = NativePath(path);
    if (target.empty()) return false;
    // A new file gets owner-only rights. An existing regular file keeps its permission bits, and a
    // directory or device is refused.
    mode_t mode = 0600;
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) return false;
        mode = existing.st_mode & 07777;
    }
    TemporaryFile temporary(target + ".XXXXXX");
    if (!temporary.Valid() || fchmod(temporary.Fd(), mode) != 0 ||
        !WriteAll(temporary.Fd(), bytes) || fsync(temporary.Fd()) != 0 ||
        rename(temporary.Path().c_str(), target.c_str()) != 0) {
        return false;
    }
    temporary.Placed();
    return true;
}

}  // namespace mqttdrv::platform
