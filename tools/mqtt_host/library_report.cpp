#include "library_report.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host_system.h"
#include "mqtt/mqtt_entry_point_list.h"

namespace mqtthost {
namespace {

constexpr int kProgramWordSize = static_cast<int>(sizeof(void*) * 8);

// The client library's own report of its build (MQTTAsync_getVersionInfo): name and value pairs,
// ended by a null name.
struct NameValue {
    const char* name;
    const char* value;
};
using VersionInfo = NameValue* (*)();

uint32_t LittleEndian(const unsigned char* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

std::string Folder(const std::string& path) {
    const auto separator = path.find_last_of("/\\");
    return separator == std::string::npos ? "." : path.substr(0, separator);
}

std::string MissingEntryPoints(void* library) {
    std::string missing;
#define MQTTHOST_CHECK_ENTRY_POINT(member, name)                     \
    if (FindDriverEntryPoint(library, #name) == nullptr) {           \
        missing += std::string(missing.empty() ? "" : ", ") + #name; \
    }
    MQTTDRV_CLIENT_LIBRARY_ENTRY_POINTS(MQTTHOST_CHECK_ENTRY_POINT)
#undef MQTTHOST_CHECK_ENTRY_POINT
    return missing;
}

std::string TlsText(void* library) {
    const auto info =
        reinterpret_cast<VersionInfo>(FindDriverEntryPoint(library, "MQTTAsync_getVersionInfo"));
    if (info == nullptr) return "TLS unknown (no MQTTAsync_getVersionInfo)";
    for (const NameValue* entry = info(); entry != nullptr && entry->name != nullptr; ++entry) {
        if (std::strcmp(entry->name, "OpenSSL version") == 0) {
            return std::string("with TLS (") + (entry->value != nullptr ? entry->value : "") + ")";
        }
    }
    return "WITHOUT TLS: ssl:// stations fail with status 6";
}

// What the file at `path` is, for the driver.
std::string Describe(const std::string& path) {
    std::string text;
    const int wordSize = LibraryWordSize(path);
    if (wordSize != 0) {
        text = std::to_string(wordSize) + "-bit";
        if (wordSize != kProgramWordSize) {
            return text + ", but the driver and this program are " +
                   std::to_string(kProgramWordSize) + "-bit: it cannot be loaded; use a " +
                   std::to_string(kProgramWordSize) + "-bit build of the library";
        }
        text += ", ";
    }
    std::string error;
    void* library = LoadDriverLibrary(path, error);
    if (library == nullptr) {
        return text + "cannot be loaded: " + error +
               " (a library it needs may be missing, such as OpenSSL's beside it)";
    }
    const std::string missing = MissingEntryPoints(library);
    text += missing.empty() ? "all 19 entry points" : "LACKS " + missing;
    return text + ", " + TlsText(library);
}

}  // namespace

int LibraryWordSize(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    unsigned char header[64] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    if (std::memcmp(header,
                    "\x7F"
                    "ELF",
                    4) == 0) {
        return header[4] == 1 ? 32 : header[4] == 2 ? 64 : 0;
    }
    if (header[0] != 'M' || header[1] != 'Z') return 0;
    unsigned char pe[6] = {};
    in.seekg(LittleEndian(header + 0x3C, 4));
    if (!in.read(reinterpret_cast<char*>(pe), sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0) {
        return 0;
    }
    switch (LittleEndian(pe + 4, 2)) {
        case 0x014C:  // x86
        case 0x01C4:  // ARM Thumb-2
            return 32;
        case 0x8664:  // x64
        case 0xAA64:  // ARM64
            return 64;
        default:
            return 0;
    }
}

std::vector<std::string> ExplainClientLibrary(const std::string& driverPath) {
    const std::string name = ClientLibraryFileName();
    std::vector<std::string> lines = {
        "status 1: the driver could not bind the MQTT client library " + name +
        " (Eclipse Paho C, asynchronous, with TLS, version 1.3 or later). It asks the host's "
        "loader, then looks beside the driver, then in the system's search:"};
    const std::string beside = ReadableFile(Folder(driverPath) + "/" + name);
    lines.push_back("  beside the driver, " + Folder(driverPath) + ": " +
                    (beside.empty() ? "no such file" : beside + ": " + Describe(beside)));

    std::string error;
    const std::string searched = FindOnSearchPath(name, error);
    lines.push_back(
        std::string("  system's search (") + SearchPathDescription() + "): " +
        (searched.empty() ? "not found (" + error + ")" : searched + ": " + Describe(searched)));
    lines.push_back("  Put " + name + " (and the libraries it needs) beside the driver, " +
                    Folder(driverPath) + ".");
    return lines;
}

}  // namespace mqtthost
