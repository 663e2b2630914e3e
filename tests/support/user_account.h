// Tests that play several users of one computer.
#pragma once

#include <string>

#if !defined(_WIN32)
#include <stdlib.h>
#endif

namespace testsupport {

// Why a test of several accounts stops where ActAsUser() cannot do its part.
constexpr const char* kOneAccountOnly =
    "Windows ties data protection to the logged-on account, which a test cannot change";

// On Linux a user's data-protection key lives in the user's data folder, so a fresh home folder
// is a fresh account: true once the process acts as the user of `homeFolder`. Windows binds the
// key to the logged-on account, which a process cannot change: false there, and nothing changes.
inline bool ActAsUser([[maybe_unused]] const std::string& homeFolder) {
#if defined(_WIN32)
    return false;
#else
    setenv("HOME", homeFolder.c_str(), 1);
    setenv("XDG_DATA_HOME", (homeFolder + "/data").c_str(), 1);
    return true;
#endif
}

}  // namespace testsupport
