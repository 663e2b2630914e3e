// Files and temporary folders for tests, on every system.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// Whole file as bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& bytes);

// The folder of the certificate and key files made once for the tests (tests/config/certificates),
// as this system names it (UTF-8; on Windows under Wine through drive Z:).
std::string CertificateFixtureFolder();

// A fresh directory under the system's temporary folder ($TMPDIR or /tmp; %TEMP% on Windows),
// removed with its contents by the destructor unless Keep() was called (a failing test keeps its
// files for inspection).
class TempDirectory {
  public:
    explicit TempDirectory(const std::string& prefix);
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory();

    const std::string& Path() const { return path_; }
    // Windows takes '/' between levels as well.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Keep() { keep_ = true; }

  private:
    std::string path_;
    bool keep_ = false;
};

// Sleeps in small steps until `condition` holds or `timeout` passes; the final answer of the
// condition.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step = std::chrono::milliseconds(10));

}  // namespace testsupport
