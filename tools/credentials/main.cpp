// mqtt_credentials: stores broker credentials per station in a project's configuration file and
// creates the project's data-protection file. See UsageText() for the command line.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "config/credential_store.h"
#include "config/credential_writer.h"
#include "crypto/data_protection_manager.h"
#include "crypto/data_protection_writer.h"
#include "platform/console_input.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/program_arguments.h"
#include "text/utf8.h"

namespace credentialstool {
namespace {

using mqttdrv::CredentialFile;
using mqttdrv::CredentialFileResult;
using mqttdrv::DataProtectionManager;
using mqttdrv::ProtectionStatus;
using mqttdrv::Utf8ToWide;
using mqttdrv::WideToUtf8;

// Exit statuses of Run: 0 when a command finished, 1 when a Failure was thrown, and 2 when there
// were no arguments or the command line could not be parsed. main also returns 1 for any other
// std::exception.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongCommandLine = 2;

// A failure with its message for the user.
struct Failure {
    // Run prints the message after "mqtt_credentials: " and adds a period, so a message should not
    // end in one.
    std::string message;
};

// Folders are joined with either separator (users type both on Windows); a path is shown with the
// one this system's users read and type.
std::string Shown(std::u16string path) {
    // Either separator may appear in a joined path, so every '/' becomes this platform's separator
    // before NativePath turns the UTF-16 text into a printable string; on a system whose separator
    // is '\', "C:\proj/cfg" is shown as "C:\proj\cfg".
    std::replace(path.begin(), path.end(), u'/', mqttdrv::platform::PathSeparator());
    return mqttdrv::platform::NativePath(path);
}

std::u16string Wide(const std::string& text, const char* what) {
    // Turns UTF-8 text into UTF-16 or throws a Failure naming `what`, for example "the station is
    // not valid UTF-8", which Run reports with status 1.
    std::optional<std::u16string> wide = Utf8ToWide(text);
    if (!wide) throw Failure{std::string(what) + " is not valid UTF-8"};
    return std::move(*wide);
}

// A secret from standard input; on a terminal it is typed twice without echo.
std::u16string ReadSecret(const std::string& what) {
    // The prompt is `what` followed by ": ". Reaching the end of standard input before a line
    // counts as a failure. On a terminal a missing or different second entry also fails, so
    // nothing is stored. From a pipe there is no repeat, and blanks at the end only cause a
    // warning.
    const std::optional<std::string> first = mqttdrv::platform::ReadSecretLine(what + ": ");
    if (!first) throw Failure{"no " + what + " on standard input"};
    if (mqttdrv::platform::StandardInputIsTerminal()) {
        const std::optional<std::string> again =
            mqttdrv::platform::ReadSecretLine("Repeat " + what + ": ");
        if (!again || *again != *first) throw Failure{"the two entries differ"};
    } else if (!first->empty() && (first->back() == ' ' || first->back() == '\t')) {
        // Stored as given (a blank may belong to it), but cmd's "echo secret | ..." adds one
        // unasked, and the broker then refuses the connection without saying why.
        std::cerr << "Warning: the " << what
                  << " read from standard input ends in blanks; they were stored as part of it. "
                     "If they are not, store it again without them (in cmd: echo secret| "
                     "mqtt_credentials ..., with no blank before the bar).\n";
    }
    // The UTF-8 check comes after both entries are read, so invalid text is reported only once the
    // secret has been typed.
    return Wide(*first, what.c_str());
}

// Gives the clause that follows "cannot be used: " for a status that made the data protection
// unusable. Several statuses share one text, and any other status falls to the generic default.
std::string DescribeStatus(ProtectionStatus status) {
    switch (status) {
        case ProtectionStatus::NoDirectory:
            return "no project folder was given";
        case ProtectionStatus::DirectoryFailed:
            return "its DataProtection folder cannot be created";
        case ProtectionStatus::FileTooShort:
        case ProtectionStatus::FileIdentifierMismatch:
            return "it is damaged or not a data-protection file";
        case ProtectionStatus::InnerBlockUnreadable:
            return "it was written by another user account or on another computer";
        case ProtectionStatus::InnerIdentifierMismatch:
        case ProtectionStatus::CheckBlockEmpty:
        case ProtectionStatus::CheckBlockMismatch:
        case ProtectionStatus::CheckBlockUnreadable:
            return "its key does not verify (the file is damaged)";
        default:
            return "it was not loaded";
    }
}

// Init is given the project folder, and the caller reads whether it worked from Status() and
// IsUsable(); nothing here throws.
DataProtectionManager LoadDataProtection(const std::u16string& project) {
    DataProtectionManager dataProtection;
    dataProtection.Init(project.c_str());
    return dataProtection;
}

// Returns quietly when the key can be used; otherwise the Failure gives the reason for the status
// and tells the user how to make a new file.
void RequireUsable(const DataProtectionManager& dataProtection) {
    if (dataProtection.IsUsable()) return;
    throw Failure{
        "the project's data-protection file cannot be used: " +
        DescribeStatus(dataProtection.Status()) +
        ". Create a new one with 'mqtt_credentials passphrase --replace' (as the account the "
        "HMI runtime runs under)"};
}

// For a failed Open, the path in the message is the configuration file actually found or, when
// none is found, the path it would have; Unreadable is reported as a read error, and every other
// result as a damaged file. An Ok result can still mean the file does not exist, which callers
// test with Exists().
std::unique_ptr<CredentialFile> OpenConfiguration(const std::u16string& project,
                                                  const std::u16string& driver) {
    std::unique_ptr<CredentialFile> file;
    const CredentialFileResult result = CredentialFile::Open(project, driver, file);
    if (result == CredentialFileResult::Ok) return file;
    const std::string path = Shown(mqttdrv::FindConfigurationFile(project, driver)
                                       .value_or(mqttdrv::ConfigurationFilePath(project, driver)));
    if (result == CredentialFileResult::Unreadable) throw Failure{"cannot read " + path};
    throw Failure{path +
                  " is damaged or not a configuration file of this driver; it was left as it is"};
}

// Any result other than Ok becomes a Failure that names the file's path.
void Save(const CredentialFile& file) {
    if (file.Save() != CredentialFileResult::Ok)
        throw Failure{"cannot write " + Shown(file.Path())};
}

// The names are converted, the data protection is checked and the configuration is opened before
// the password is read, so a broken setup fails before the user types anything. options.user must
// hold a value.
int SetStation(const Options& options, const std::u16string& project,
               const std::u16string& driver) {
    const std::u16string station = Wide(options.station, "the station");
    const std::u16string user = Wide(*options.user, "the user name");
    const DataProtectionManager dataProtection = LoadDataProtection(project);
    RequireUsable(dataProtection);
    const std::unique_ptr<CredentialFile> file = OpenConfiguration(project, driver);

    const std::u16string password = ReadSecret("password");
    switch (file->SetStation(station, user, password, dataProtection)) {
        case CredentialFileResult::Ok:
            break;
        // The key was refused while encrypting, so the usability check runs again to report the
        // status's reason.
        case CredentialFileResult::DataProtectionUnusable:
            RequireUsable(dataProtection);
            break;
        default:
            throw Failure{"the values could not be encrypted"};
    }
    Save(*file);
    // The note about the project key appears only when a custom key, rather than the default one,
    // protects the values.
    std::cout << "Stored the credentials of station \"" << options.station << "\" in "
              << Shown(file->Path())
              << (dataProtection.Status() == ProtectionStatus::CustomKey
                      ? ", protected with the project key"
                      : "")
              << ".\n";
    return kDone;
}

// Removing needs no key, so data protection is not loaded. A missing file, or no entry for the
// station, ends with status 1. The count can exceed one when the station has several entries.
int RemoveStation(const Options& options, const std::u16string& project,
                  const std::u16string& driver) {
    const std::u16string station = Wide(options.station, "the station");
    const std::unique_ptr<CredentialFile> file = OpenConfiguration(project, driver);
    if (!file->Exists()) throw Failure{"there is no configuration file " + Shown(file->Path())};
    const std::size_t removed = file->RemoveStation(station);
    if (removed == 0)
        throw Failure{"no entry for station \"" + options.station + "\" in " + Shown(file->Path())};
    Save(*file);
    std::cout << "Removed " << removed << (removed == 1 ? " entry" : " entries") << " of station \""
              << options.station << "\" from " << Shown(file->Path()) << ".\n";
    return kDone;
}

// Data protection is loaded but not required, so the names are listed even when the key is
// unusable, and each entry it cannot open is marked. A missing file is only a note, and the status
// is 0.
int ListStations(const std::u16string& project, const std::u16string& driver) {
    const DataProtectionManager dataProtection = LoadDataProtection(project);
    const std::unique_ptr<CredentialFile> file = OpenConfiguration(project, driver);
    if (!file->Exists()) {
        std::cerr << "There is no configuration file " << Shown(file->Path()) << ".\n";
        return kDone;
    }
    for (const mqttdrv::StoredStation& stored : file->Stations(dataProtection)) {
        std::cout << WideToUtf8(stored.station);
        if (!stored.readable)
            std::cout << "\t(values cannot be read with the project's data protection)";
        std::cout << '\n';
    }
    return kDone;
}

// Only a missing or uncreatable folder stops the command here; a damaged or foreign file is
// exactly what --replace is meant to overwrite. `shared` selects the shared file and the default
// selects the device file, and an existing target needs --replace.
int WritePassPhrase(const Options& options, const std::u16string& project,
                    const std::u16string& driver) {
    const DataProtectionManager before = LoadDataProtection(project);
    if (before.Status() == ProtectionStatus::NoDirectory ||
        before.Status() == ProtectionStatus::DirectoryFailed) {
        throw Failure{"the project folder cannot be used: " + DescribeStatus(before.Status())};
    }
    const std::u16string target =
        options.shared ? before.SharedFilePath() : before.DeviceFilePath();
    if (mqttdrv::platform::FileExists(target) && !options.replace) {
        throw Failure{Shown(target) +
                      " exists already. --replace overwrites it; values stored under its key must "
                      "then be stored again"};
    }

    // With --default-key no pass phrase is read; the empty pass phrase then stands for the default
    // key, both when the file is built and in the messages below.
    const std::u16string passPhrase =
        options.defaultKey ? std::u16string() : ReadSecret("pass phrase");
    const std::optional<std::string> content = mqttdrv::BuildDataProtectionFile(passPhrase);
    if (!content) throw Failure{"the key could not be sealed to this user account"};
    if (!mqttdrv::platform::ReplaceFileContent(target, *content))
        throw Failure{"cannot write " + Shown(target)};
    std::cout << "Wrote " << Shown(target)
              << (passPhrase.empty() ? " with the default key.\n"
                                     : " with the key of the pass phrase.\n");

    // The folder is loaded again to see which key is now in force: an empty pass phrase needs
    // DefaultKey, and any other needs CustomKey with the key text derived from that pass phrase.
    // Otherwise another file, which the driver reads first, still decides.
    const DataProtectionManager after = LoadDataProtection(project);
    const bool inForce = passPhrase.empty()
                             ? after.Status() == ProtectionStatus::DefaultKey
                             : after.Status() == ProtectionStatus::CustomKey &&
                                   after.KeyText() == mqttdrv::ProjectKeyText(passPhrase);
    if (!inForce) {
        std::cerr << "Warning: the driver reads " << Shown(after.DeviceFilePath())
                  << " first, and that file holds another key.\n";
    }
    // If the configuration cannot be opened or does not exist, the key is already written and the
    // station check is skipped without a message.
    std::unique_ptr<CredentialFile> file;
    if (CredentialFile::Open(project, driver, file) == CredentialFileResult::Ok && file->Exists()) {
        // A value stored under a project key cannot be told from one stored without it once
        // the default key is in force (that key has nothing to check against), so the stations
        // the old key opened count as well when the key changed.
        const bool keyChanged =
            before.Status() == ProtectionStatus::CustomKey &&
            (after.Status() != ProtectionStatus::CustomKey || after.KeyText() != before.KeyText());
        // Both lists come from the same file and are paired by index; the size guard covers a list
        // shorter than the other.
        const std::vector<mqttdrv::StoredStation> underOldKey = file->Stations(before);
        const std::vector<mqttdrv::StoredStation> underNewKey = file->Stations(after);
        std::size_t unreadable = 0;
        for (std::size_t i = 0; i < underNewKey.size(); ++i) {
            const bool openedByOldKey = i < underOldKey.size() && underOldKey[i].readable;
            // A station counts once when the new key cannot open it, or when the key changed and
            // the old key opened it.
            unreadable += !underNewKey[i].readable || (keyChanged && openedByOldKey) ? 1 : 0;
        }
        if (unreadable > 0) {
            std::cerr << "Warning: " << unreadable << " station(s) in " << Shown(file->Path())
                      << " were stored under another key; store them again with 'mqtt_credentials "
                         "set'.\n";
        }
    }
    return kDone;
}

// Help and Version are handled before the project folder is checked, so they need no folder. The
// Help and Version cases in the switch below exist only to cover every enumerator. A Failure from
// any command becomes status 1.
int Run(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        std::cerr << UsageText();
        return kWrongCommandLine;
    }
    std::string error;
    const std::optional<Options> options = ParseCommandLine(arguments, error);
    if (!options) {
        std::cerr << "mqtt_credentials: " << error
                  << "\nRun 'mqtt_credentials --help' for usage.\n";
        return kWrongCommandLine;
    }
    try {
        if (options->command == Command::Help) {
            std::cout << UsageText();
            return kDone;
        }
        if (options->command == Command::Version) {
            std::cout << VersionText() << '\n';
            return kDone;
        }
        const std::u16string project = Wide(options->project, "the project folder");
        // Checked here so that a mistyped folder is reported as such, not as a failed sub-folder.
        std::error_code ignored;
        // The error_code overload keeps filesystem errors from throwing; a folder that is missing,
        // that is not a directory or that cannot be examined all give the same message.
        if (!std::filesystem::is_directory(std::filesystem::u8path(options->project), ignored)) {
            throw Failure{"the project folder " + options->project + " does not exist"};
        }
        const std::u16string driver = Wide(options->driver, "the driver name");
        switch (options->command) {
            case Command::Set:
                return SetStation(*options, project, driver);
            case Command::Remove:
                return RemoveStation(*options, project, driver);
            case Command::List:
                return ListStations(project, driver);
            case Command::PassPhrase:
                return WritePassPhrase(*options, project, driver);
            case Command::Help:
            case Command::Version:
                break;
        }
        return kDone;
    } catch (const Failure& failure) {
        std::cerr << "mqtt_credentials: " << failure.message << ".\n";
        return kFailed;
    }
}

}  // namespace
}  // namespace credentialstool

// ProgramArguments supplies the arguments as UTF-8 strings. Any std::exception escaping Run, such
// as an allocation failure, is printed and gives status 1, the same value as kFailed.
int main(int argc, char** argv) {
    try {
        return credentialstool::Run(mqttdrv::platform::ProgramArguments(argc, argv));
    } catch (const std::exception& exception) {
        std::cerr << "mqtt_credentials: " << exception.what() << "\n";
        return 1;
    }
}
