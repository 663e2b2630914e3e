// A file that only the user running the driver can read or replace, for content a library wants as
// a file name (the trust list of one broker); removed when the object goes. It lives in a folder
// of the user's own that nobody else can write to, so no other account can swap it between the
// driver's write and the library's read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace mqttdrv::platform {

class PrivateFile {
  public:
    // Nothing when the file cannot be made.
    static std::unique_ptr<PrivateFile> Create(std::string_view content);
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;
    ~PrivateFile();

    // Removes the files that earlier processes of this user left behind (killed before they
    // could); files of processes still running stay.
    static void RemoveStale();

    // The name in the form libraries take (UTF-8).
    const std::string& Name() const { return name_; }

  private:
    explicit PrivateFile(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

}  // namespace mqttdrv::platform
