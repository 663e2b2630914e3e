#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "host_system.h"
#include "platform/client_library_name.h"

namespace mqtthost {
namespace {

void (*stopCallback)(int) = nullptr;

// Shells report a program ended by a signal as 128 + its number; one that cleans up first ends
// with the same status.
constexpr int kSignalExitBase = 128;

extern "C" void OnStopSignal(int signalNumber) {
    if (stopCallback != nullptr) stopCallback(kSignalExitBase + signalNumber);
}

}  // namespace

void* LoadDriverLibrary(const std::string& path, std::string& error) {
    // RTLD_LOCAL: the driver's symbols stay its own, as in a host that loads many drivers.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown reason";
    }
    return library;
}

void* FindDriverEntryPoint(void* library, const char* name) { return dlsym(library, name); }

void UnloadDriverLibrary(void* library) { dlclose(library); }

const char* DriverFileName() { return "libMQTT.so"; }

const char* ClientLibraryFileName() { return mqttdrv::platform::kClientLibraryFile; }

namespace {

// The file a loaded library came from; empty when unknown.
std::string LoadedLibraryPath(void* library) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return {};
    }
    return ReadableFile(map->l_name);
}

}  // namespace

std::string FindOnSearchPath(const std::string& name, std::string& error) {
    // The dynamic loader matches a loaded library by its own name (soname), so one loaded by
    // path under another name is not taken for it.
    void* library = LoadDriverLibrary(name, error);
    return library != nullptr ? LoadedLibraryPath(library) : std::string();
}

const char* SearchPathDescription() {
    return "LD_LIBRARY_PATH, the ld.so cache, /lib and /usr/lib";
}

std::string ProgramDirectory() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return ".";
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string ReadableFile(const std::string& candidate) {
    if (access(candidate.c_str(), R_OK) != 0) return {};
    char resolved[PATH_MAX];
    return realpath(candidate.c_str(), resolved) != nullptr ? std::string(resolved) : candidate;
}

void UseUtf8Console() {}

void InstallStopHandler(void (*onStop)(int)) {
    stopCallback = onStop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // One-shot: the second signal finds the default action again.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool BreakDownTime(std::time_t seconds, std::tm& fields) {
    return gmtime_r(&seconds, &fields) != nullptr;
}

}  // namespace mqtthost
