#include "platform/private_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/file_descriptor.h"

namespace mqttdrv::platform {

std::unique_ptr<PrivateFile> PrivateFile::Create(std::string_view content) {
    const char* folder = getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                          "/mqttdrv-trust-XXXXXX";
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

PrivateFile::~PrivateFile() { unlink(name_.c_str()); }

}  // namespace mqttdrv::platform
