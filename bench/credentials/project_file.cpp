/*
 * Builds a credential configuration file for a benchmark project. It first sets up the project's
 * data protection, which is required before anything else. It then opens the file under the driver
 * name "mqtt", stores stationCount - 1 generated filler stations followed by the given last
 * station, and saves. Any failure returns an outcome with ok false and a message. ok becomes true
 * only once the saved file is found at config/mqtt.qdcf below the project folder, and its size is
 * then reported.
 */
#include "project_file.h"

#include <filesystem>
#include <memory>

#include "config/credential_writer.h"
#include "crypto/data_protection_manager.h"
#include "host_standin.h"

namespace bench {
namespace {

// Plausible station texts of other brokers, all different from the looked-up one.
std::string FillerStation(std::size_t index) {
    return "10." + std::to_string(index / 65536 % 256) + "." + std::to_string(index / 256 % 256) +
           "." + std::to_string(index % 256) + ":1883";
}

}  // namespace

ProjectFileOutcome WriteProjectFile(const std::string& project, std::size_t stationCount,
                                    const LookedUpStation& last) {
    ProjectFileOutcome outcome;
    const std::u16string folder = hoststandin::FromUtf8(project);
    mqttdrv::DataProtectionManager dataProtection;
    // SetStation below takes this object, so the file cannot be filled without it.
    if (!dataProtection.Init(folder.c_str())) {
        outcome.error = "the project's data protection is not usable";
        return outcome;
    }
    std::unique_ptr<mqttdrv::CredentialFile> file;
    if (mqttdrv::CredentialFile::Open(folder, u"mqtt", file) != mqttdrv::CredentialFileResult::Ok) {
        outcome.error = "the configuration file cannot be opened";
        return outcome;
    }
    // The bound i + 1 < stationCount keeps one slot for `last`. A count of 0 or 1 writes no
    // fillers, leaving only the last station.
    for (std::size_t i = 0; i + 1 < stationCount; ++i) {
        const std::string number = std::to_string(i);
        const auto result = file->SetStation(
            hoststandin::FromUtf8(FillerStation(i)), hoststandin::FromUtf8("operator-" + number),
            hoststandin::FromUtf8("pw-" + number + "-x7Kq2Lm9"), dataProtection);
        if (result != mqttdrv::CredentialFileResult::Ok) {
            outcome.error = "a filler station cannot be stored";
            return outcome;
        }
    }
    if (file->SetStation(hoststandin::FromUtf8(last.station), hoststandin::FromUtf8(last.user),
                         hoststandin::FromUtf8(last.password),
                         dataProtection) != mqttdrv::CredentialFileResult::Ok ||
        file->Save() != mqttdrv::CredentialFileResult::Ok) {
        outcome.error = "the configuration file cannot be written";
        return outcome;
    }
    std::error_code error;
    // The error_code overload reports a missing file through `error` rather than throwing.
    outcome.fileBytes = std::filesystem::file_size(project + "/config/mqtt.qdcf", error);
    outcome.ok = !error;
    if (error) outcome.error = "the configuration file is not where the driver looks";
    return outcome;
}

}  // namespace bench
