#include "support/credentials_tool.h"

#include <chrono>
#include <filesystem>

#include "support/child_process.h"

namespace testsupport {

std::string CredentialsToolPath() {
    // MQTTDRV_DRIVER_LIBRARY is <build>/lib/libMQTT.so.
    const std::filesystem::path build =
        std::filesystem::path(MQTTDRV_DRIVER_LIBRARY).parent_path().parent_path();
    return (build / "tools" / "credentials" / "mqtt_credentials").string();
}

ToolRun RunCredentialsTool(const std::vector<std::string>& arguments, const std::string& input) {
    TempDirectory scratch("credtool");
    const std::string inputPath = scratch.File("input");
    const std::string outputPath = scratch.File("output");
    WriteWholeFile(inputPath, input);
    std::vector<std::string> argv{CredentialsToolPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ToolRun run;
    run.exitCode = RunProgram(argv, outputPath, std::chrono::seconds(60), inputPath).value_or(-1);
    run.output = ReadWholeFile(outputPath);
    return run;
}

}  // namespace testsupport
