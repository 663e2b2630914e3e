/*
 * Turns the host tool's arguments into HostOptions, writes its usage and version text, and merges
 * a worksheet file into options already parsed. ParseCommandLine walks the arguments once, left to
 * right: plain arguments become addresses, and every option other than help and version takes a
 * value, either in the same argument after '=' or as the next argument. The first error stops
 * parsing and returns no options, only the error text. ApplyWorksheet runs afterwards with the
 * file's text and fills only the station and header the command line left empty.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host_system.h"

namespace mqtthost {
namespace {

// Decimal only, and strtol must consume the whole text: "12x" stops at 'x' and is refused,
// out-of-range text sets errno to ERANGE, and "-3" with a minimum of 0 fails the range test.
// strtol skips leading blanks and accepts a sign.
std::optional<long> ParseNumber(const std::string& text, long minimum, long maximum) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// Removes spaces, tabs and carriage returns at both ends, so lines of a CRLF file read with
// getline lose their '\r'. A line made only of blanks becomes empty.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// compare takes at most prefix.size() characters from position 0, so a text shorter than the
// prefix compares unequal and gives false.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// `program` is the name shown in the usage lines. The defaults named in this text must be kept in
// step with the HostOptions initialisers and with DefaultDriverPath.
std::string UsageText(const std::string& program) {
    std::ostringstream out;
    out << "Usage: " << program << " [options] --station STATION [--header HEADER] ADDRESS...\n"
        << "       " << program << " [options] --worksheet FILE [ADDRESS...]\n"
        << "\n"
        << "Loads the MQTT driver (" << DriverFileName()
        << ") as a host runtime does, registers one group of items\n"
        << "and runs read cycles, printing each item's value, quality and time stamp, and the\n"
        << "driver's log lines as they come.\n"
        << "\n"
        << "Items:\n"
        << "  --station STATION     broker station: [scheme://]host[:port[:qos[:retain]]], "
           "host:R\n"
        << "                        (retain) or host:Q (qos 0-2); scheme ssl:// or mqtts:// for "
           "TLS,\n"
        << "                        tcp:// or mqtt:// for plain MQTT; port 1-65535; an IPv6 "
           "address in\n"
        << "                        brackets; e.g. 127.0.0.1:1883, ssl://broker:8883:1:R, "
           "[::1]:1883\n"
        << "  --header HEADER       text put in front of every address to form the topic (end it "
           "with\n"
        << "                        '/' for a topic level); default empty\n"
        << "  ADDRESS...            item addresses; the topic is HEADER+ADDRESS, an address ending "
           "in\n"
        << "                        |HEX shows and writes payloads as hexadecimal digits, |STR as "
           "8-bit\n"
        << "                        text, |UTF8 as UTF-8 text\n"
        << "  --worksheet FILE      station, header and addresses from a file:\n"
        << "                            # a comment line (blank lines are ignored too)\n"
        << "                            station=127.0.0.1:1883\n"
        << "                            header=plant/line1/\n"
        << "                            temperature\n"
        << "                            raw|HEX\n"
        << "                        --station/--header override the file; ADDRESS arguments are "
           "added\n"
        << "                        after its addresses. Surrounding blanks are removed from "
           "lines.\n"
        << "  --group-id N          group identifier to register (default 1)\n"
        << "\n"
        << "Cycles:\n"
        << "  --cycles N            number of read cycles; 0 runs until Ctrl-C (default 0)\n"
        << "  --interval-ms N       pause between read cycles in ms (default 1000)\n"
        << "  --write ADDRESS=VALUE write VALUE to the item ADDRESS (same station and header) "
           "after the\n"
        << "                        first read cycle and report whether the broker confirmed it;\n"
        << "                        repeatable; the address ends at the first '='\n"
        << "  --write-cycle N       write after read cycle N instead of the first\n"
        << "\n"
        << "Driver:\n"
        << "  --driver PATH         driver library (default: " << DriverFileName()
        << " next to this program, else\n"
        << "                        in the folder above it, else ../../lib/ from it, the build\n"
        << "                        tree's layout)\n"
        << "  --settings FILE       settings document (JSON, UTF-8; a byte order mark is removed)\n"
        << "                        handed to the driver's open; default: built in, with\n"
        << "                        TimeoutStartRx 3000, Long1 60, Str1 empty, "
           "DriverAuthentication\n"
        << "                        \"0\", AppPath \".\". The options below set their key over "
           "either.\n"
        << "                        When the driver refuses the document (status -1), the reason "
           "is\n"
        << "                        printed: the JSON error with line and column, or the key.\n"
        << "  --timeout-ms N        connection time-out (TimeoutStartRx; the driver uses at least "
           "1500)\n"
        << "  --client-id ID        MQTT client identifier (Str1; empty means the machine's host "
           "name)\n"
        << "  --app-path FOLDER     the project folder (AppPath): credentials, data protection, CA "
           "file\n"
        << "  --driver-authentication 0|1\n"
        << "                        look up each station's user name and password in the "
           "project's\n"
        << "                        configuration file (DriverAuthentication; see "
           "mqtt_credentials)\n"
        << "  --ca-file PATH        certificate authority file for ssl:// stations (ca_file_path; "
           "on the\n"
        << "                        built-in settings without --app-path, AppPath becomes the "
           "file's\n"
        << "                        folder)\n"
        << "  --help                this text\n"
        << "  --version             the program's version (the driver's is shown when it opens)\n"
        << "\n"
        << "Output: on standard output, one line per item and cycle: address, value in quotes\n"
        << "(as UTF-8; control characters as \\xNN), quality (192 good: a message has arrived;\n"
        << "64 uncertain: nothing yet, the host's own value is shown) and the local time stamp;\n"
        << "the driver's log lines start with \"log:\". Failures, warnings and notes go to\n"
        << "standard error.\n"
        << "Ctrl-C (or SIGTERM) ends the cycles and closes the driver; a second Ctrl-C ends at\n"
        << "once.\n"
        << "\n"
        << "Exit status: 0 done; 1 the driver could not be loaded or opened, or a read or write\n"
        << "start failed (its status is printed); 2 usage error or invalid worksheet, header or\n"
        << "address; 130 ended by Ctrl-C (143 by SIGTERM) after closing the driver.\n";
    return out.str();
}

// The version is the build's MQTTDRV_PROJECT_VERSION, after the program name and a blank.
std::string VersionText(const std::string& program) {
    return program + " " + MQTTDRV_PROJECT_VERSION;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine result;
    HostOptions options;
    // Set by "--": from then on every argument, even one starting with '-', is an address.
    bool onlyAddresses = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument, one not starting with '-', and a lone "-" are addresses. "-5" starts
        // with '-', so it is taken as an option and fails as unknown.
        if (onlyAddresses || arg.empty() || arg[0] != '-' || arg == "-") {
            options.addresses.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyAddresses = true;
            continue;
        }
        // Help and version only set flags and parsing goes on, so a later bad option is still
        // reported as an error.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        // Every other option takes a value: "--name value" or "--name=value".
        std::string name = arg;
        std::optional<std::string> value;
        // The '=' form holds only for arguments starting with "--". "--write=a=b" splits at the
        // first '=', giving the name "--write" and the value "a=b", and "--header=" gives an empty
        // value. "-x=1" keeps its whole text as the name and is unknown.
        if (const auto equals = arg.find('=');
            StartsWith(arg, "--") && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        // Every option that takes a value must be listed here. An unknown name fails before a
        // value is consumed, so its value is not read as an address.
        static const char* const kValued[] = {
            "--station",  "--header",      "--worksheet",
            "--group-id", "--cycles",      "--interval-ms",
            "--write",    "--write-cycle", "--driver",
            "--settings", "--timeout-ms",  "--client-id",
            "--ca-file",  "--app-path",    "--driver-authentication"};
        bool known = false;
        for (const char* valued : kValued) known = known || name == valued;
        if (!known) {
            result.error = "unknown option " + name;
            return result;
        }
        // The next argument is taken as the value whatever it looks like: "--header --cycles"
        // makes "--cycles" the header.
        if (!value) {
            if (i + 1 >= args.size()) {
                result.error = name + " needs a value";
                return result;
            }
            value = args[++i];
        }
        // On a bad value this sets the error and returns an empty optional; the caller then
        // returns the result without options.
        auto number = [&](long minimum, long maximum) {
            const auto parsed = ParseNumber(*value, minimum, maximum);
            if (!parsed)
                result.error = name + " needs a whole number from " + std::to_string(minimum) +
                               " to " + std::to_string(maximum) + ", not '" + *value + "'";
            return parsed;
        };
        if (name == "--station") {
            options.station = *value;
        } else if (name == "--header") {
            options.header = *value;
        } else if (name == "--worksheet") {
            options.worksheetFile = *value;
        } else if (name == "--driver") {
            options.driverPath = *value;
        } else if (name == "--settings") {
            options.settingsFile = *value;
        } else if (name == "--client-id") {
            options.clientId = *value;
        } else if (name == "--ca-file") {
            options.caFile = *value;
        } else if (name == "--app-path") {
            options.appPath = *value;
        } else if (name == "--driver-authentication") {
            // Only the exact texts "0" and "1" are accepted; "true" or "01" are refused.
            if (*value != "0" && *value != "1") {
                result.error = "--driver-authentication needs 0 or 1, not '" + *value + "'";
                return result;
            }
            options.driverAuthentication = *value == "1";
        } else if (name == "--write") {
            // Splits at the first '=': "a=b=c" writes "b=c" to address "a". The address must not
            // be empty, so "=5" is refused, but the value may be empty.
            const auto equals = value->find('=');
            if (equals == std::string::npos || equals == 0) {
                result.error = "--write needs ADDRESS=VALUE, not '" + *value + "'";
                return result;
            }
            options.writes.push_back({value->substr(0, equals), value->substr(equals + 1)});
        } else if (name == "--group-id") {
            // The bounds are those of a 32-bit int, so the cast keeps the parsed value.
            const auto parsed = number(-2147483647L - 1, 2147483647L);
            if (!parsed) return result;
            options.groupId = static_cast<int>(*parsed);
        } else if (name == "--cycles") {
            const auto parsed = number(0, 1000000000L);
            if (!parsed) return result;
            options.cycles = *parsed;
        } else if (name == "--write-cycle") {
            const auto parsed = number(1, 1000000000L);
            if (!parsed) return result;
            options.writeCycle = *parsed;
        } else if (name == "--interval-ms") {
            const auto parsed = number(0, 86400000L);
            if (!parsed) return result;
            options.intervalMs = *parsed;
        } else if (name == "--timeout-ms") {
            // The value may be as low as 0; the usage text says the driver itself uses at least
            // 1500.
            const auto parsed = number(0, 65535);
            if (!parsed) return result;
            options.timeoutMs = *parsed;
        }
    }
    // Checked after all arguments, so the order of --cycles and --write-cycle does not matter.
    // --cycles 3 --write-cycle 5 is refused, while --cycles 0, which runs until interrupted, never
    // is.
    if (!options.writes.empty() && options.cycles != 0 && options.writeCycle > options.cycles) {
        result.error = "--write-cycle " + std::to_string(options.writeCycle) +
                       " comes after the last of the " + std::to_string(options.cycles) +
                       " cycles: nothing would be written";
        return result;
    }
    // On success the error stays empty.
    result.options = std::move(options);
    return result;
}

// `number` counts every line, blank and comment lines included, so an error names the line as an
// editor shows it. Only a second station or header line makes this return false.
bool ApplyWorksheet(const std::string& text, HostOptions& options, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> addresses;
    std::optional<std::string> station;
    std::optional<std::string> header;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        // The key must be followed at once by '=' on the trimmed line, so "station = x" is not a
        // key line and becomes an address. The value after '=' is trimmed again.
        auto keyed = [&](const std::string& key, std::optional<std::string>& target) {
            if (!StartsWith(line, key + "=")) return false;
            if (target) {
                error = "line " + std::to_string(number) + ": second " + key + " line";
                return true;
            }
            target = Trim(line.substr(key.size() + 1));
            return true;
        };
        // The header is tried only when the line is not a station line. The lambda returns true
        // for a duplicate too, and the error it set ends the function.
        if (keyed("station", station) || keyed("header", header)) {
            if (!error.empty()) return false;
            continue;
        }
        addresses.push_back(line);
    }
    // A worksheet value applies only when the command line gave none; when neither gave one, the
    // option stays empty.
    if (!options.station) options.station = station;
    if (!options.header) options.header = header;
    // The worksheet's addresses come first and the command line's follow; a duplicate is kept.
    addresses.insert(addresses.end(), options.addresses.begin(), options.addresses.end());
    options.addresses = std::move(addresses);
    return true;
}

}  // namespace mqtthost
