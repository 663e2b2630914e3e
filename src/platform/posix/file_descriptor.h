// RAII for a POSIX file descriptor.
#pragma once

#include <unistd.h>

namespace mqttdrv::platform {

// Owns one descriptor and closes it on destruction; copying is deleted so no two owners close the
// same number. A negative value means there is none.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

}  // namespace mqttdrv::platform
