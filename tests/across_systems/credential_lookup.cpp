// credential_lookup PROJECT_FOLDER STATION: prints the user name and password that the driver's
// look-up finds for a station in a project, as "user=..." and "password=..." lines (UTF-8). Exit
// status 1 when the station is not found, 2 on a usage error. Built on both systems, so that files
// one system's tool stored can be read with the other system's driver code.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "config/credential_provider.h"
#include "platform/program_arguments.h"
#include "text/utf8.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = mqttdrv::platform::ProgramArguments(argc, argv);
    if (arguments.size() != 2) {
        std::cerr << "usage: credential_lookup PROJECT_FOLDER STATION\n";
        return 2;
    }
    const std::optional<std::u16string> project = mqttdrv::Utf8ToWide(arguments[0]);
    const std::optional<std::u16string> station = mqttdrv::Utf8ToWide(arguments[1]);
    if (!project || !station) {
        std::cerr << "credential_lookup: arguments must be UTF-8\n";
        return 2;
    }
    mqttdrv::StationCredentials credentials;
    if (!mqttdrv::CredentialProvider(u"MQTT", *project).GetCredentials(*station, credentials)) {
        std::cout << "not found\n";
        return 1;
    }
    std::cout << "user=" << mqttdrv::WideToUtf8(credentials.userName) << "\n"
              << "password=" << mqttdrv::WideToUtf8(credentials.password) << "\n";
    return 0;
}
