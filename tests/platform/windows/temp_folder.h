// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace windowstests {

class TempFolder {
  public:
    TempFolder() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (unsigned serial = 0;; ++serial) {
            path_ = base / ("mqttdrv-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(serial));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }
    // A path inside the folder in the driver's wide text.
    std::u16string Wide(const std::wstring& name) const {
        const std::wstring full = (path_ / name).wstring();
        return std::u16string(full.begin(), full.end());
    }

  private:
    std::filesystem::path path_;
};

}  // namespace windowstests
