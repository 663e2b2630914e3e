/*
 * Diagnoses why the client library would not bind, checking each place the driver looks. For each
 * file it reads the header for the word size and tries to load it. On success it checks every
 * entry point the driver binds and asks the library's version report whether it was built with
 * TLS. When loading fails, a PE file's import table is read by hand to name the DLLs found neither
 * beside it nor on the search path. Every system call goes through host_system.h, and the results
 * are returned as lines for the caller to print.
 */
#include "library_report.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host_system.h"
#include "mqtt/mqtt_entry_point_list.h"

namespace mqtthost {
namespace {

// Bits in a pointer of this program: 64 in a 64-bit build. A library of another word size cannot
// be loaded into it.
constexpr int kProgramWordSize = static_cast<int>(sizeof(void*) * 8);

// The client library's own report of its build (MQTTAsync_getVersionInfo): name and value pairs,
// ended by a null name.
struct NameValue {
    const char* name;
    const char* value;
};
using VersionInfo = NameValue* (*)();

// Reads `count` bytes, least significant first: the bytes 4C 01 give 0x014C.
uint32_t LittleEndian(const unsigned char* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// Everything before the last slash or backslash, or "." for a bare file name; both separators
// count.
std::string Folder(const std::string& path) {
    const auto separator = path.find_last_of("/\\");
    return separator == std::string::npos ? "." : path.substr(0, separator);
}

// Returns the comma-separated names of every entry point in the driver's list that the library
// does not export, or empty when it exports them all. The list macro expands the check once per
// entry point.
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
    // Walks the pairs until a null name, and stops at once if the report itself is null.
    for (const NameValue* entry = info(); entry != nullptr && entry->name != nullptr; ++entry) {
        if (std::strcmp(entry->name, "OpenSSL version") == 0) {
            return std::string("with TLS (") + (entry->value != nullptr ? entry->value : "") + ")";
        }
    }
    return "WITHOUT TLS: ssl:// stations fail with status 6";
}

// The DLL names a PE file imports, read from its import directory; empty for anything else.
std::vector<std::string> ImportedDlls(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reads a little-endian field at `offset`, or 0 when the field would run past the end of the
    // file, so a truncated or foreign file yields zeros.
    const auto at = [&](std::size_t offset, int count) -> uint32_t {
        if (offset + static_cast<std::size_t>(count) > image.size()) return 0;
        return LittleEndian(reinterpret_cast<const unsigned char*>(image.data()) + offset, count);
    };
    std::vector<std::string> names;
    // A file shorter than 0x40 bytes cannot hold the field read at 0x3C, and a file not starting
    // with "MZ" is not a PE file.
    if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0) return names;
    const std::size_t pe = at(0x3C, 4);
    if (image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return names;
    const std::size_t sections = at(pe + 6, 2);
    const std::size_t optional = pe + 24;
    const std::size_t optionalSize = at(pe + 20, 2);
    // The import directory is entry 1 of the data directories: PE32 at 104, PE32+ at 120.
    const std::size_t directories = optional + (at(optional, 2) == 0x20B ? 112 : 96);
    const uint32_t importRva = at(directories + 8, 4);
    const std::size_t table = optional + optionalSize;
    // Maps an address relative to the loaded image to a place in the file through the section
    // table. The section whose range holds the address gives its start and file position, and the
    // range is taken as the larger of the two sizes. An address in no section maps to the file's
    // size, which the callers treat as not found.
    const auto fileOffset = [&](uint32_t rva) -> std::size_t {
        for (std::size_t i = 0; i < sections; ++i) {
            const std::size_t section = table + i * 40;
            const uint32_t start = at(section + 12, 4);
            const uint32_t size = std::max(at(section + 8, 4), at(section + 16, 4));
            if (rva >= start && rva < start + size) return rva - start + at(section + 20, 4);
        }
        return image.size();
    };
    if (importRva == 0) return names;
    // Import descriptors are 20 bytes each. A descriptor with a zero name address ends the table,
    // and a name outside the file ends the walk.
    for (std::size_t entry = fileOffset(importRva); entry + 20 <= image.size(); entry += 20) {
        const uint32_t nameRva = at(entry + 12, 4);
        if (nameRva == 0) break;
        const std::size_t name = fileOffset(nameRva);
        if (name >= image.size()) break;
        // The name runs to the first zero byte; std::string's buffer ends with one, so a name cut
        // off at the end of the file still stops.
        names.emplace_back(image.c_str() + name);
    }
    return names;
}

// The DLLs the file imports that are neither beside it nor found by the system's search.
std::string MissingDependencies(const std::string& path) {
    std::string missing;
    for (const std::string& dll : ImportedDlls(path)) {
        std::string error;
        // A DLL beside the file counts as present before the system search is asked; the search's
        // error text is not used here.
        if (!ReadableFile(Folder(path) + "/" + dll).empty() ||
            !FindOnSearchPath(dll, error).empty()) {
            continue;
        }
        missing += (missing.empty() ? "" : ", ") + dll;
    }
    return missing;
}

// What the file at `path` is, for the driver.
std::string Describe(const std::string& path) {
    std::string text;
    // A result of 0 means neither ELF nor PE, and a size unlike this program's cannot be loaded,
    // so both end the description before any load is tried.
    const int wordSize = LibraryWordSize(path);
    if (wordSize == 0) {
        return "not a library at all (a web page saved under the library's name, or a damaged "
               "download?): get the file itself";
    }
    text = std::to_string(wordSize) + "-bit";
    if (wordSize != kProgramWordSize) {
        return text + ", but the driver and this program are " + std::to_string(kProgramWordSize) +
               "-bit: it cannot be loaded; use a " + std::to_string(kProgramWordSize) +
               "-bit build of the library";
    }
    text += ", ";
    std::string error;
    void* library = LoadDriverLibrary(path, error);
    // Only a failed load starts the import-table walk. For an ELF file ImportedDlls finds nothing,
    // so the loader's own message is shown.
    if (library == nullptr) {
        const std::string missing = MissingDependencies(path);
        if (!missing.empty()) {
            return text + "cannot be loaded: it needs " + missing +
                   ", found neither beside it nor on the system's search path (put the DLLs "
                   "that came with it beside it)";
        }
        return text + "cannot be loaded: " + error;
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
        // Byte 4 of an ELF header is its class: 1 for 32-bit and 2 for 64-bit. Anything else
        // counts as unknown.
        return header[4] == 1 ? 32 : header[4] == 2 ? 64 : 0;
    }
    if (header[0] != 'M' || header[1] != 'Z') return 0;
    unsigned char pe[6] = {};
    // The PE signature sits at the offset stored at 0x3C. The two bytes after it name the machine,
    // which decides the word size.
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

// Returns lines in the driver's order of places: the file beside the driver, then the system's
// search, each described in full. The last line advises placing the library beside the driver.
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
