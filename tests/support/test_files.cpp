/*
 * Reads and writes whole files, makes a temporary folder that removes itself, and polls a
 * condition, on Windows and POSIX systems alike. When TempDirectory cannot make its folder, Path()
 * stays empty and the destructor removes nothing.
 */
#include "support/test_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <stdlib.h>
#endif

namespace testsupport {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives the empty string, just as an empty file does.
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // If the file could not be opened, the write leaves the stream failed, so a missing folder
    // gives false.
    return static_cast<bool>(out);
}

#if defined(_WIN32)
TempDirectory::TempDirectory(const std::string& prefix) {
    // Only this process's user can write there, so an unused random name is all it takes.
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return;
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / (prefix + "-" + std::to_string(random() % 100000000u));
        // create_directory returns false for a name that already exists, so a taken name only
        // costs another try; after 100 misses Path() stays empty.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
}
#else
TempDirectory::TempDirectory(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp rewrites the six X characters in place, so it gets a writable, NUL-terminated
    // buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}
#endif

TempDirectory::~TempDirectory() {
    if (keep_ || path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // One last check at the deadline, so a condition that came true during the final sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(step);
    }
    return true;
}

std::string CertificateFixtureFolder() {
#ifdef _WIN32
    // Wine shows the Linux file system as drive Z:.
    return std::string("Z:") + MQTTDRV_CERTIFICATE_DIR;
#else
    return MQTTDRV_CERTIFICATE_DIR;
#endif
}

}  // namespace testsupport
