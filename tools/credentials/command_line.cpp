/*
 * Turns the arguments of mqtt_credentials, without the program name, into an Options record, and
 * supplies its help and version text. ParseCommandLine reads the command word first, then the
 * options, each as "--name value" or "--name=value", and then checks the requirements that span
 * options. Any failure returns nothing and leaves a message in error. Help and Version return
 * before any option is read.
 */
#include "command_line.h"

namespace credentialstool {
namespace {

// Only exact, case-sensitive words match. Help has three spellings, but --version counts only as
// the first word, so "set --version" fails later as an unknown option.
std::optional<Command> CommandNamed(const std::string& name) {
    if (name == "set") return Command::Set;
    if (name == "remove") return Command::Remove;
    if (name == "list") return Command::List;
    if (name == "passphrase") return Command::PassPhrase;
    if (name == "help" || name == "--help" || name == "-h") return Command::Help;
    if (name == "--version") return Command::Version;
    return std::nullopt;
}

}  // namespace

// The text has to agree with the checks in ParseCommandLine: --project is always required,
// --station for set and remove, --user for set. The exit statuses it lists are not produced here.
std::string UsageText() {
    return R"(Usage: mqtt_credentials <command> --project <folder> [options]

Writes the per-station broker credentials of an HMI project for the MQTT driver, and the
project's data-protection file. The project folder is the project's "AppPath"; credentials live
in <folder>/config/<driver>.qdcf, the data-protection file in <folder>/DataProtection/.

Commands:
  set         Store the user name and password of a station. The password is read from
              standard input (one line), or asked for without echo on a terminal.
  remove      Delete every entry of a station.
  list        Show the stations the file holds, and whether their values can be read with the
              project's current data protection. Never shows user names or passwords.
  passphrase  Create the project's data-protection file for a pass phrase read from standard
              input (one line), or asked for without echo on a terminal. An empty pass phrase,
              or --default-key, gives a file with the default key (no extra protection).
  help        Show this text (also --help); --version shows the program's version.

Options:
  --project <folder>   The project folder (required).
  --driver <name>      Name of the configuration file without ".qdcf" (default: mqtt).
  --station <text>     The station string exactly as in the driver worksheet (set, remove).
  --user <name>        The user name to store (set).
  --shared             passphrase: write DataProtectionFile.dpf, read by every user and computer
                       that has no file of its own, instead of <user>_<host>.dpf.
  --default-key        passphrase: no pass phrase; nothing is read from standard input.
  --replace            passphrase: overwrite an existing data-protection file. Values stored
                       under its key can no longer be read and must be stored again.

The data-protection file is sealed to the user account that runs this tool: create it as the
account the HMI runtime runs under. Passwords and pass phrases are never taken from the command
line, where other users could see them.

Results go to standard output; failures and warnings to standard error.
Exit status: 0 done, 1 failed, 2 wrong command line; 130 when Ctrl-C ends it (nothing is
written then).
)";
}

std::string VersionText() { return std::string("mqtt_credentials ") + MQTTDRV_PROJECT_VERSION; }

std::optional<Options> ParseCommandLine(const std::vector<std::string>& arguments,
                                        std::string& error) {
    Options options;
    // With no arguments the default Options come back, whose command is Help, so the caller shows
    // the help and error stays untouched.
    if (arguments.empty()) return options;
    const std::optional<Command> command = CommandNamed(arguments[0]);
    if (!command) {
        error = "unknown command '" + arguments[0] + "'";
        return std::nullopt;
    }
    options.command = *command;
    // Returns before any option is read, so "help --bogus" succeeds and Help and Version need no
    // --project.
    if (options.command == Command::Help || options.command == Command::Version) return options;

    // station is a plain string, so an empty value such as "--station=" can't be told from an
    // absent one; this flag records that the option was given.
    bool stationGiven = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        // Only a word starting with "--" is split, and only at its first '='. For example
        // "--station=a=b" gives the name "--station" and the value "a=b". A word that value() has
        // already consumed never reaches this split.
        if (const std::size_t equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        // An inline value wins. Otherwise the next argument is taken and i advances past it, even
        // when that argument looks like an option: "--project --shared" sets the project to
        // "--shared". If no argument is left, the message is set and nothing is returned.
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < arguments.size()) return arguments[++i];
            error = name + " needs a value";
            return std::nullopt;
        };
        // A flag rejects any inline value such as "--shared=1". Giving the same flag twice is
        // harmless.
        const auto flag = [&](bool& target) {
            if (inlineValue) {
                error = name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };

        // --help after the command ends parsing at once with Help. Later arguments and the checks
        // after the loop are skipped, but an error in an earlier argument has already returned.
        if (name == "--help" || name == "-h") {
            options.command = Command::Help;
            return options;
        } else if (name == "--project") {
            const auto v = value();
            if (!v) return std::nullopt;
            options.project = *v;
        } else if (name == "--driver") {
            const auto v = value();
            if (!v) return std::nullopt;
            options.driver = *v;
        } else if (name == "--station") {
            const auto v = value();
            if (!v) return std::nullopt;
            options.station = *v;
            stationGiven = true;
        } else if (name == "--user") {
            const auto v = value();
            if (!v) return std::nullopt;
            options.user = *v;
        } else if (name == "--shared") {
            if (!flag(options.shared)) return std::nullopt;
        } else if (name == "--default-key") {
            if (!flag(options.defaultKey)) return std::nullopt;
        } else if (name == "--replace") {
            if (!flag(options.replace)) return std::nullopt;
        } else if (name == "--password" || name == "--passphrase" || name == "--pass-phrase") {
            error =
                "secrets are not taken from the command line; they are read from standard input";
            return std::nullopt;
        } else {
            error = "unknown option '" + name + "'";
            return std::nullopt;
        }
    }

    // The checks run in this order, and the first that fails sets the message.
    if (options.project.empty()) {
        error = "--project is required";
        return std::nullopt;
    }
    // The driver name is used as a file name. An empty name, as from "--driver=", or one
    // containing '/' or '\' such as "../x" is refused.
    if (options.driver.empty() || options.driver.find_first_of("/\\") != std::string::npos) {
        error = "--driver needs a plain file name";
        return std::nullopt;
    }
    const bool needsStation = options.command == Command::Set || options.command == Command::Remove;
    if (needsStation && !stationGiven) {
        error = "--station is required";
        return std::nullopt;
    }
    // user is optional, so an empty "--user=" still counts as given for set.
    if (options.command == Command::Set && !options.user) {
        error = "--user is required";
        return std::nullopt;
    }
    // --shared, --default-key and --replace are accepted with any command; nothing here ties them
    // to passphrase.
    return options;
}

}  // namespace credentialstool
